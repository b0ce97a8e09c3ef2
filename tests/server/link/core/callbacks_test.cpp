/*
 * Checks the callback templates that tie an object and one of its member functions to an abstract
 * event. Callers hold only the base class, and Invoke passes its arguments on to the bound member,
 * including a reference that the member may write through. The target records each call as text,
 * so one comparison covers the order and the arguments.
 */
#include "server/link/core/callbacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Target {
    void Done() { log.push_back("done"); }
    void Returned(std::uint32_t status, std::uint8_t result)
    {
        log.push_back("ret " + std::to_string(status) + " " + std::to_string(result));
    }
    void Read(std::uint32_t status, std::uint8_t result, double& value)
    {
        log.push_back("read " + std::to_string(status) + " " + std::to_string(result) + " " + std::to_string(value));
        value = 2.5; // the value is passed by reference
    }
    void Button(int id) { log.push_back("button " + std::to_string(id)); }
    void Mask(std::uint16_t mask) { log.push_back("mask " + std::to_string(mask)); }
    std::vector<std::string> log;
};

// How a class of its own declares a dispatch interface and its template.
struct Device {
    class EventDispatch : public CallbackOf<std::uint16_t> {};
};
// Fixes the base and argument type and leaves the target class open, so any class with a matching
// member can receive the event.
template <class T>
using DeviceEventDispatch = MemberCallback<Device::EventDispatch, T, std::uint16_t>;

TEST(Callbacks, InvokeCallsTheBoundMemberWithTheArguments)
{
    Target t;
    NotifyEvent<Target> done(&t, &Target::Done);
    FunctionReturn<Target> ret(&t, &Target::Returned);
    ReadFnReturn<Target, double> read(&t, &Target::Read);
    DeviceEventDispatch<Target> mask(&t, &Target::Mask);
    CMsgBoxObjReturn<Target> box(&t, &Target::Button);

    // Each callback is invoked through its base, as code that doesn't know the target type would
    // do.
    Event& e = done;
    e.Invoke();
    FunctionReturnBase& f = ret;
    f.Invoke(ReturnStatus::Replied, 7);
    ReadFnReturnBase<double>& r = read;
    double v = 1.0;
    r.Invoke(ReturnStatus::Failed, 0, v);
    Device::EventDispatch& d = mask;
    d.Invoke(0x0081);
    CMsgRtnBase& b = box;
    b.Invoke(4);

    EXPECT_EQ(v, 2.5);
    // The numbers are the status codes, Replied as 1 and Failed as 2, and 0x0081 printed as 129.
    // The value reads 1.000000 because it is logged before Read changes it.
    EXPECT_EQ(t.log, (std::vector<std::string>{"done", "ret 1 7", "read 2 0 1.000000", "mask 129", "button 4"}));
}

TEST(Callbacks, BindInTheOwnersConstructor)
{
    struct Owner {
        Owner() { done.Bind(this, &Owner::OnDone); }
        void OnDone() { ++n; }
        NotifyEvent<Owner> done;
        int n = 0;
    } o;
    o.done.Invoke();
    EXPECT_EQ(o.n, 1);
    EXPECT_EQ(o.done.GetTarget(), &o);
}

TEST(Callbacks, MessageBoxReturnWithoutBindingDoesNothing)
{
    Target t;
    // Nothing bound, no member and no target must each make Invoke do nothing.
    CMsgBoxObjReturn<Target> unbound;
    unbound.Invoke(1);
    CMsgBoxObjReturn<Target> noMember(&t, nullptr);
    noMember.Invoke(2);
    CMsgBoxObjReturn<Target> noTarget(nullptr, &Target::Button);
    noTarget.Invoke(3);
    EXPECT_TRUE(t.log.empty());
}

} // namespace
