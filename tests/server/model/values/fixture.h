/*
 * Gives the values tests a scripted connection, together with builders for readable and modifiable
 * values bound to it.
 */
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "server/model/values/modifiablevalue.h"
#include "tests/server/model/values/recorders.h"
#include "tests/support/scriptedlink.h"
#include "tests/support/valuebuilders.h"

using testsupport::Bytes;
using testsupport::Handle;
using testsupport::Make;
using testsupport::ScriptedLink;
using testsupport::Text;

// Narrows each int to a byte, so a list can mix numbers and characters: {0x25, 'a'} gives 0x25,
// 0x61.
inline Bytes B(std::initializer_list<int> bytes)
{
    Bytes b;
    for (int v : bytes)
        b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

// A scripted connection and the main frame's side, for every values test.
class ValuesTest : public ::testing::Test {
protected:
    FakeHost host;
    ScriptedLink link;

    Connection* Conn() { return &link.Conn(); }

    template <class T>
    std::unique_ptr<ReadableValue<T>> Readable(std::uint32_t handle, const std::string& name = "V")
    {
        return std::make_unique<ReadableValue<T>>(Conn(), Text(name), Handle(handle), 1);
    }

    // The value writes through the connection given here, so it must not outlive the fixture; a
    // pointer local to the test body is destroyed before link.
    template <class T>
    std::unique_ptr<ModifiableValue<T>> Modifiable(std::uint32_t handle, const T& minimum, const T& maximum,
                                                   std::uint8_t access = 2)
    {
        return std::make_unique<ModifiableValue<T>>(Conn(), Text("W"), Handle(handle), access, minimum, maximum);
    }
};
