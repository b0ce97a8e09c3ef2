#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/afx/archive.h"

namespace {

using afx::CArchive;
using afx::CArchiveException;
using afx::CMemFile;
using afx::CObject;
using afx::CString;
using Bytes = std::vector<std::uint8_t>;

class Leaf : public CObject {
    AFX_DECLARE_SERIAL(Leaf)
public:
    std::uint32_t value = 0;
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) ar << value;
        else ar >> value;
    }
};
AFX_IMPLEMENT_SERIAL(Leaf, CObject, 1)

// Holds its leaves and a back-pointer to whatever refers to it.
class Node : public CObject {
    AFX_DECLARE_SERIAL(Node)
public:
    ~Node() override {
        for (Leaf* l : leaves) delete l;
    }
    Node* parent = nullptr;   // not owned
    std::vector<Leaf*> leaves;
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << static_cast<const CObject*>(parent);
            ar.WriteCount(static_cast<std::uint32_t>(leaves.size()));
            for (Leaf* l : leaves) ar << static_cast<const CObject*>(l);
        } else {
            ar >> parent;
            std::uint32_t n = ar.ReadCount();
            for (std::uint32_t i = 0; i < n; ++i) {
                Leaf* l = nullptr;
                ar >> l;
                leaves.push_back(l);
            }
        }
    }
};
AFX_IMPLEMENT_SERIAL(Node, CObject, 2)

template <class F>
Bytes Store(F&& f) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        f(ar);
        ar.Close();
    }
    return file.Data();
}

TEST(ArchiveObjects, ClassRecordOnceThenClassTagThenBackReference) {
    Leaf a, b;
    a.value = 7;
    b.value = 9;
    Bytes bytes = Store([&](CArchive& ar) { ar << &a << &b << &a << static_cast<const CObject*>(nullptr); });
    Bytes expected = {0xFF, 0xFF, 0x01, 0x00, 0x04, 0x00, 'L', 'e', 'a', 'f', 7, 0, 0, 0,   // class 1, object 2
                      0x01, 0x80, 9, 0, 0, 0,                                               // object 3
                      0x02, 0x00,                                                           // back to 2
                      0x00, 0x00};
    EXPECT_EQ(bytes, expected);

    CMemFile in(bytes);
    CArchive ar(&in, CArchive::load);
    Leaf *x = nullptr, *y = nullptr, *z = nullptr, *n = nullptr;
    ar >> x >> y >> z >> n;
    std::unique_ptr<Leaf> ox(x), oy(y);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 7u);
    EXPECT_EQ(y->value, 9u);
    EXPECT_EQ(z, x);
    EXPECT_EQ(n, nullptr);
}

} // namespace
