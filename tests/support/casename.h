#pragma once

#include <cctype>
#include <string>

namespace testsupport {

// Names the cases of a parameterised test after their `name` field, every character a test name
// cannot hold made '_':
//     INSTANTIATE_TEST_SUITE_P(Rows, FormTest, ::testing::ValuesIn(kRows), testsupport::CaseName());
struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        std::string n = info.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    }
};

} // namespace testsupport
