/*
 * Checks the archive's byte format in both directions: plain numbers, strings, counts, object
 * graphs and class records, and how damaged input is refused. Small classes defined here give it
 * something to store, and their names, schema numbers and field order appear literally in the
 * expected bytes. A typical test stores into memory, compares the bytes, then loads them with a
 * fresh archive. Classes and objects share one run of numbers that starts at 1, with 0 for null,
 * and the expected tags follow from counting along it. Owners that read damaged graphs call
 * ClaimObject, so that one object cannot end up with two of them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/afx/archive.h"
#include "platform/afx/collections.h"
#include "tests/support/archivebytes.h"
#include "tests/support/tempdir.h"
#include "tests/support/casename.h"
#include "tests/support/mutations.h"

namespace {

using afx::CArchive;
using afx::CArchiveException;
using afx::CMemFile;
using afx::CObject;
using afx::CString;
using Bytes = std::vector<std::uint8_t>;
using testsupport::Concat;
using testsupport::Dword;
using testsupport::Store;
using testsupport::Word;

class Leaf : public CObject {
    AFX_DECLARE_SERIAL(Leaf)
public:
    std::uint32_t value = 0;
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring())
            ar << value;
        else
            ar >> value;
    }
};
// The last argument is the schema written into the class record, which is why the expected bytes
// have Word(1) before the name Leaf.
AFX_IMPLEMENT_SERIAL(Leaf, CObject, 1)

// Owns its leaves (claiming each one) and refers back to its parent without owning it.
class Node : public CObject {
    AFX_DECLARE_SERIAL(Node)
public:
    // Deletes the leaves but not the parent, so a node may be its own parent or share one with
    // other nodes.
    ~Node() override
    {
        for (Leaf* l : leaves)
            delete l;
    }
    Node* parent = nullptr;
    std::vector<Leaf*> leaves;
    CString name;
    // Reading must take the fields in the order they were written: parent, name, leaf count,
    // leaves. The parent comes first, and the deep nesting test depends on that.
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << static_cast<const CObject*>(parent) << name;
            ar.WriteCount(static_cast<std::uint32_t>(leaves.size()));
            for (Leaf* l : leaves)
                ar << static_cast<const CObject*>(l);
        } else {
            ar >> parent >> name;
            std::uint32_t n = ar.ReadCount();
            for (std::uint32_t i = 0; i < n; ++i) {
                Leaf* l = nullptr;
                ar >> l;
                // The claim comes before the push, so a refused leaf never reaches the
                // destructor's list. It fails for a leaf already claimed and for null, which the
                // "leaf owned twice" and "null leaf" cases check.
                if (!ar.ClaimObject(l))
                    throw CArchiveException(CArchiveException::badIndex);
                leaves.push_back(l);
            }
        }
    }
};
// Schema 2 sets Node apart from the other classes; a record that says 3 must fail with badSchema.
AFX_IMPLEMENT_SERIAL(Node, CObject, 2)

// Owns one child node, which refers back to it while it is still being written.
class Tree : public CObject {
    AFX_DECLARE_SERIAL(Tree)
public:
    ~Tree() override { delete child; }
    Node* child = nullptr;
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << static_cast<const CObject*>(child);
        } else {
            ar >> child;
            // Claiming makes the tree the one owner of its child. As null cannot be claimed, a
            // tree needs a child to load.
            if (!ar.ClaimObject(child))
                throw CArchiveException(CArchiveException::badIndex);
        }
    }
};
AFX_IMPLEMENT_SERIAL(Tree, CObject, 1)

// Known to the program but never storable.
class Plain : public CObject {
    AFX_DECLARE_DYNAMIC(Plain)
};
AFX_IMPLEMENT_DYNAMIC(Plain, CObject)

// Creatable by name but not storable.
class Creatable : public CObject {
    AFX_DECLARE_DYNCREATE(Creatable)
};
AFX_IMPLEMENT_DYNCREATE(Creatable, CObject)

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Runs a reader over the bytes and turns the outcome into a cause, with none for a clean load.
// Only archive exceptions are caught, so any other type escapes and fails the calling test. The
// plain function pointer means that readers must be lambdas without captures.
CArchiveException::Cause LoadCause(const Bytes& bytes, void (*read)(CArchive&))
{
    CMemFile in(bytes);
    CArchive ar(&in, CArchive::load);
    try {
        read(ar);
    } catch (const CArchiveException& e) {
        // A throw skips the reader's own delete, so objects made before it and not yet claimed are
        // left with the archive, which is ended here without a normal close.
        ar.Abort();
        return e.m_cause;
    }
    return CArchiveException::none;
}

TEST(ArchivePrimitives, LittleEndianWithoutPadding)
{
    Bytes bytes = Store([](CArchive& ar) {
        ar << std::uint8_t{0xAB} << std::uint16_t{0x1234} << std::int16_t{-2} << std::uint32_t{0xDEADBEEF}
           << std::int32_t{-1} << std::uint64_t{0x0102030405060708ull} << 1.0f << 1.0;
    });
    // The 33 bytes are the sizes 1+2+2+4+4+8+4+8 with nothing between them. For instance -2 as 16
    // bits gives FE FF, 1.0f is 0x3F800000 and gives 00 00 80 3F, and 1.0 ends in F0 3F.
    Bytes expected = {0xAB, 0x34, 0x12, 0xFE, 0xFF, 0xEF, 0xBE, 0xAD, 0xDE, 0xFF, 0xFF,
                      0xFF, 0xFF, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00,
                      0x00, 0x80, 0x3F, 0,    0,    0,    0,    0,    0,    0xF0, 0x3F};
    EXPECT_EQ(bytes, expected);

    CMemFile in(bytes);
    CArchive ar(&in, CArchive::load);
    std::uint8_t b;
    std::uint16_t w;
    std::int16_t s;
    std::uint32_t d;
    std::int32_t i;
    std::uint64_t q;
    float f;
    double g;
    ar >> b >> w >> s >> d >> i >> q >> f >> g;
    EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(d, 0xDEADBEEFu);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(q, 0x0102030405060708ull);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(g, 1.0);
    // All 33 bytes have been used, so one more read must throw rather than return a made-up value.
    EXPECT_THROW(ar >> b, CArchiveException);
}

TEST(ArchivePrimitives, WrongDirectionThrows)
{
    CMemFile file;
    CArchive store(&file, CArchive::store);
    std::uint8_t b;
    try {
        store >> b;
        FAIL();
    } catch (const CArchiveException& e) {
        // The cause names what the archive can do, not what was tried: reading from a storing
        // archive gives writeOnly, and writing to a loading one gives readOnly.
        EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
    }
    CMemFile in(Bytes{1});
    CArchive load(&in, CArchive::load);
    try {
        load << b;
        FAIL();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
    }
}

struct StringCase {
    std::size_t length;
    // The length bytes expected in front of the characters.
    Bytes prefix;
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << "length " << c.length; }

class ArchiveStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(ArchiveStrings, LengthPrefixFormAndRoundTrip)
{
    const StringCase& c = GetParam();
    CString text(c.length, 'x');
    // A repeating alphabet, unlike a single letter, shows characters that were shifted or lost
    // where a long text is copied in pieces.
    for (std::size_t i = 0; i < c.length; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    Bytes bytes = Store([&](CArchive& ar) { ar << text; });
    // Must stop the test on a mismatch, because the next line steps over the prefix and would run
    // past the end of a shorter result.
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.length);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.prefix.size())), c.prefix);

    CMemFile in(bytes);
    CArchive ar(&in, CArchive::load);
    // Starts with other text so that the zero-length case proves the read replaces the old
    // content.
    CString back = "old";
    ar >> back;
    EXPECT_EQ(back, text);
}

// Lengths on both sides of each change of form. Up to 254 one byte is enough; from 255 an FF leads
// to a 16-bit length; from 0xFFFE on, FF FF FF leads to a 32-bit one. The 16-bit form stops at
// 0xFFFD because FF FE FF is the wide-character marker and FF FF FF the next escape.
INSTANTIATE_TEST_SUITE_P(Prefixes, ArchiveStrings,
                         ::testing::Values(StringCase{0, {0x00}}, StringCase{3, {0x03}}, StringCase{254, {0xFE}},
                                           StringCase{255, {0xFF, 0xFF, 0x00}}, StringCase{0xFFFD, {0xFF, 0xFD, 0xFF}},
                                           StringCase{0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
                                           StringCase{0x10000, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}}));

TEST(ArchiveStrings, BadPrefixesFailWithoutHugeAllocation)
{
    // If the reader reserved the claimed 4 GB up front and that failed, the allocation error would
    // pass through LoadCause and fail the test, as it is not an archive exception.
    auto readString = [](CArchive& ar) {
        CString s;
        ar >> s;
    };
    // The wide-character marker is not a text of this format.
    EXPECT_EQ(LoadCause({0xFF, 0xFE, 0xFF, 0x01, 'a', 0}, readString), CArchiveException::genericException);
    // A 4 GB length in a short file ends early.
    EXPECT_EQ(LoadCause({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'}, readString),
              CArchiveException::endOfFile);
    // The prefix promises five characters and two follow.
    EXPECT_EQ(LoadCause({0x05, 'a', 'b'}, readString), CArchiveException::endOfFile);
}

// The value 0xFFFF is itself the escape, so a count of 0xFFFF needs the long form, FF FF and then
// FF FF 00 00. Unlike string lengths, 0xFFFE still fits in the short form.
TEST(ArchiveCounts, WordBelowFfffElseEscapeAndDword)
{
    struct Case {
        std::uint32_t count;
        Bytes bytes;
    };
    for (const Case& c :
         {Case{0, {0, 0}}, Case{0xFFFE, {0xFE, 0xFF}}, Case{0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
          Case{0x12345678, {0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}}}) {
        SCOPED_TRACE(c.count);
        Bytes bytes = Store([&](CArchive& ar) { ar.WriteCount(c.count); });
        EXPECT_EQ(bytes, c.bytes);
        CMemFile in(bytes);
        CArchive ar(&in, CArchive::load);
        EXPECT_EQ(ar.ReadCount(), c.count);
    }
}

TEST(ArchiveObjects, ClassRecordOnceThenClassTagThenBackReference)
{
    Leaf a, b;
    a.value = 7;
    b.value = 9;
    Bytes bytes = Store([&](CArchive& ar) { ar << &a << &b << &a << static_cast<const CObject*>(nullptr); });
    // FF FF announces a new class, followed by its schema, name length and name. Later objects of
    // that class carry 0x8000 plus the class number, here 0x8001, and an object seen before is
    // just its number.
    Bytes expected = Concat({{0xFF, 0xFF},
                             Word(1),
                             Word(4),
                             Text("Leaf"),
                             Dword(7), // class 1, object 2
                             Word(0x8001),
                             Dword(9),     // object 3
                             Word(0x0002), // object 2 again
                             Word(0x0000)});
    EXPECT_EQ(bytes, expected);

    CMemFile in(bytes);
    CArchive ar(&in, CArchive::load);
    // The last pointer starts non-null, so finding null in it proves that the read stored the
    // null.
    Leaf *x = nullptr, *y = nullptr, *z = nullptr, *n = &a;
    ar >> x >> y >> z >> n;
    // Two owners for three pointers: z is the same object as x, and a third owner would delete it
    // twice.
    std::unique_ptr<Leaf> ox(x), oy(y);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 7u);
    EXPECT_EQ(y->value, 9u);
    EXPECT_EQ(z, x);
    EXPECT_EQ(n, nullptr);
}

// The number must be given before the fields are handled. Otherwise the node's reference to itself
// would find no number, and writing it would start the same node again without end.
TEST(ArchiveObjects, ObjectIsNumberedBeforeItsFields)
{
    Tree tree;
    tree.child = new Node;
    tree.child->name = "n";
    Node* inner = tree.child;
    // The child's parent field points at the tree while the tree is being written: not possible
    // with the types above, so use a node whose parent is itself.
    inner->parent = inner;
    Bytes bytes = Store([&](CArchive& ar) { ar << static_cast<const CObject*>(&tree); });
    Bytes expected = Concat({{0xFF, 0xFF},
                             Word(1),
                             Word(4),
                             Text("Tree"), // class 1, object 2
                             {0xFF, 0xFF},
                             Word(2),
                             Word(4),
                             Text("Node"), // class 3, object 4
                             Word(0x0004), // parent: itself
                             {0x01, 'n'},
                             Word(0)});
    EXPECT_EQ(bytes, expected);

    CMemFile in(bytes);
    CArchive ar(&in, CArchive::load);
    Tree* back = nullptr;
    ar >> back;
    std::unique_ptr<Tree> owner(back);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->child, nullptr);
    // Tag 4 was resolved while object 4 was still being read, so the loader must also register an
    // object before calling its Serialize.
    EXPECT_EQ(back->child->parent, back->child);
    EXPECT_EQ(back->child->name, "n");
}

// Writes `leaves` distinct leaves, then a node, a second node, and references to objects and
// classes around the point where the numbers stop fitting in a WORD tag.
struct BigTagCase {
    std::uint32_t leaves;
    // How the second node's record must begin. The first node brings the class record; the second
    // is the first to refer back to the class by number.
    Bytes secondNodeTag;
    // An archive number, not an index: leaves start at number 2, so number n is leaves[n - 2].
    // Each case picks the last leaf, whose number is leaves + 1.
    std::uint32_t backRefNumber;
    Bytes backRefTag;
};

void PrintTo(const BigTagCase& c, std::ostream* os) { *os << c.leaves << " leaves"; }

class ArchiveBigTags : public ::testing::TestWithParam<BigTagCase> {};

TEST_P(ArchiveBigTags, ThresholdsAndRoundTrip)
{
    const BigTagCase& c = GetParam();
    // Sized once and not grown, so each leaf keeps its address; the archive must recognise the
    // last leaf again by its pointer.
    std::vector<Leaf> leaves(c.leaves);
    for (std::uint32_t i = 0; i < c.leaves; ++i)
        leaves[i].value = i;
    Node first, second;
    // Numbers: class Leaf 1, leaves 2..leaves+1, class Node leaves+2, first node leaves+3.
    std::size_t beforeSecond = 0;
    std::size_t afterSecond = 0;
    Bytes bytes = Store([&](CArchive& ar) {
        for (const Leaf& l : leaves)
            ar << static_cast<const CObject*>(&l);
        ar << static_cast<const CObject*>(&first);
        // Pushes the archive's buffered bytes into the memory file, so that its size marks exactly
        // where the second node begins.
        ar.Flush();
        beforeSecond = static_cast<CMemFile*>(ar.GetFile())->Data().size();
        ar << static_cast<const CObject*>(&second);
        ar.Flush();
        afterSecond = static_cast<CMemFile*>(ar.GetFile())->Data().size();
        ar << static_cast<const CObject*>(&leaves[c.backRefNumber - 2]);
    });
    // Cuts out only the tag, as the second node's own fields follow it.
    Bytes tag(bytes.begin() + static_cast<std::ptrdiff_t>(beforeSecond),
              bytes.begin() + static_cast<std::ptrdiff_t>(beforeSecond + c.secondNodeTag.size()));
    EXPECT_EQ(tag, c.secondNodeTag);
    // The back-reference is the last thing written, so the whole rest must equal its tag. Number
    // 0x7FFF takes the long form because that word is itself the escape; class number 0x7FFF does
    // too, since 0x8000 plus it would be FF FF, the new class mark.
    Bytes back(bytes.begin() + static_cast<std::ptrdiff_t>(afterSecond), bytes.end());
    EXPECT_EQ(back, c.backRefTag);

    CMemFile in(bytes);
    CArchive ar(&in, CArchive::load);
    std::vector<std::unique_ptr<CObject>> owned;
    std::vector<Leaf*> read;
    for (std::uint32_t i = 0; i < c.leaves; ++i) {
        Leaf* l = nullptr;
        ar >> l;
        ASSERT_NE(l, nullptr);
        // Owned before the value is checked, so a failed assertion does not leak the leaf.
        owned.emplace_back(l);
        read.push_back(l);
        ASSERT_EQ(l->value, i);
    }
    Node *n1 = nullptr, *n2 = nullptr;
    ar >> n1;
    owned.emplace_back(n1);
    ar >> n2;
    owned.emplace_back(n2);
    ASSERT_NE(n2, nullptr);
    EXPECT_NE(n1, n2);
    Leaf* again = nullptr;
    ar >> again;
    // The object read last is one already held in owned, so it is compared but not added there.
    EXPECT_EQ(again, read[c.backRefNumber - 2]);
}

// Class number of Node = leaves + 2; a back-reference to leaf number backRefNumber.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, ArchiveBigTags,
    ::testing::Values(
        // Node is class 0x7FFE: its tag still fits (0xFFFE); leaf 0x7FFE still fits a WORD.
        BigTagCase{0x7FFC, Word(0xFFFE), 0x7FFD, Word(0x7FFD)},
        // Node is class 0x7FFF: escaped as 0x7FFF and 0x80000000 + number; leaf 0x7FFF escaped too.
        BigTagCase{0x7FFD, Concat({Word(0x7FFF), Dword(0x80007FFF)}), 0x7FFE, Word(0x7FFE)},
        BigTagCase{0x7FFE, Concat({Word(0x7FFF), Dword(0x80008000)}), 0x7FFF,
                   Concat({Word(0x7FFF), Dword(0x00007FFF)})}));

struct BadObjectCase {
    const char* name;
    Bytes bytes;
    CArchiveException::Cause cause;
};

void PrintTo(const BadObjectCase& c, std::ostream* os) { *os << c.name; }

class ArchiveBadObjects : public ::testing::TestWithParam<BadObjectCase> {};

TEST_P(ArchiveBadObjects, FailTheLoad)
{
    auto readNode = [](CArchive& ar) {
        Node* n = nullptr;
        ar >> n;
        // Reached only if a bad record loads after all; the cause is then none and the comparison
        // below fails.
        delete n;
    };
    EXPECT_EQ(LoadCause(GetParam().bytes, readNode), GetParam().cause);
}

// Count the numbers to follow a case. In "leaf owned twice" class Node is 1, the node 2, class
// Leaf 3 and the leaf 4; after a null parent and an empty name, the count of 2 is met by that leaf
// and a reference to 4, whose second claim fails. Tag 0x8002 asks for a class where number 2 is
// the node, and 0x0001 asks for an object where number 1 is the class; both are badIndex.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveBadObjects,
    ::testing::Values(
        BadObjectCase{"unknown class", Concat({{0xFF, 0xFF}, Word(1), Word(4), Text("Nope")}),
                      CArchiveException::badClass},
        BadObjectCase{"wrong schema", Concat({{0xFF, 0xFF}, Word(3), Word(4), Text("Node")}),
                      CArchiveException::badSchema},
        BadObjectCase{"other class than expected", Concat({{0xFF, 0xFF}, Word(1), Word(4), Text("Leaf"), Dword(1)}),
                      CArchiveException::badClass},
        BadObjectCase{"class that is not storable", Concat({{0xFF, 0xFF}, Word(0xFFFF), Word(5), Text("Plain")}),
                      CArchiveException::badClass},
        BadObjectCase{"back-reference to nothing", Word(0x0005), CArchiveException::badIndex},
        BadObjectCase{"class tag to nothing", Word(0x8003), CArchiveException::badIndex},
        BadObjectCase{"big back-reference to nothing", Concat({Word(0x7FFF), Dword(0x12345678)}),
                      CArchiveException::badIndex},
        BadObjectCase{"class tag naming an object",
                      Concat({{0xFF, 0xFF}, Word(2), Word(4), Text("Node"), Word(0x8002)}),
                      CArchiveException::badIndex},
        BadObjectCase{"object reference where a class is read",
                      Concat({{0xFF, 0xFF}, Word(2), Word(4), Text("Node"), Word(0x0001), {0x00}, Word(0)}),
                      CArchiveException::badIndex},
        BadObjectCase{"leaf owned twice",
                      Concat({{0xFF, 0xFF},
                              Word(2),
                              Word(4),
                              Text("Node"),
                              Word(0),
                              {0x00},
                              Word(2),
                              {0xFF, 0xFF},
                              Word(1),
                              Word(4),
                              Text("Leaf"),
                              Dword(1),
                              Word(0x0004)}),
                      CArchiveException::badIndex},
        BadObjectCase{"null leaf",
                      Concat({{0xFF, 0xFF}, Word(2), Word(4), Text("Node"), Word(0), {0x00}, Word(1), Word(0)}),
                      CArchiveException::badIndex},
        BadObjectCase{"ends inside a class record", Concat({{0xFF, 0xFF}, Word(2), Word(4), Text("No")}),
                      CArchiveException::endOfFile}),
    testsupport::CaseName());

TEST(ArchiveObjects, UntypedReadRefusesAClassThatIsNotStorable)
{
    // With no expected class given, nothing but the check for storability can refuse a class that
    // is found by name.
    auto readAny = [](CArchive& ar) { delete ar.ReadObject(nullptr); };
    EXPECT_EQ(LoadCause(Concat({{0xFF, 0xFF}, Word(0xFFFF), Word(9), Text("Creatable")}), readAny),
              CArchiveException::badClass);
    // The counterpart: the same reader accepts a storable class, so the refusal above does not
    // come from passing no class.
    EXPECT_EQ(LoadCause(Concat({{0xFF, 0xFF}, Word(1), Word(4), Text("Leaf"), Dword(3)}), readAny),
              CArchiveException::none);
}

TEST(ArchiveObjects, StoringAnObjectThatIsNotStorableThrows)
{
    Plain p;
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    try {
        ar << static_cast<const CObject*>(&p);
        // Reaching this line means the store was accepted; FAIL ends the test there.
        FAIL();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badClass);
    }
}

TEST(ArchiveObjects, DeeplyNestedReferencesFailInsteadOfExhaustingTheStack)
{
    // Each node's parent is a new node: 100000 levels.
    Bytes bytes = Concat({{0xFF, 0xFF}, Word(2), Word(4), Text("Node")});
    // Each 0x8001 starts another node of class 1 in the place of the previous node's parent, so
    // reading goes one call deeper per tag.
    for (int i = 0; i < 100000; ++i) {
        Bytes tag = Word(0x8001);
        bytes.insert(bytes.end(), tag.begin(), tag.end());
    }
    auto readNode = [](CArchive& ar) {
        Node* n = nullptr;
        ar >> n;
        delete n;
    };
    // The bytes also stop in the middle of the last node, which would give endOfFile. Getting
    // genericException shows that the depth limit acted first.
    EXPECT_EQ(LoadCause(bytes, readNode), CArchiveException::genericException);
}

// A stored graph with strings, counts, shared and nested objects.
Bytes SampleArchive()
{
    Tree tree;
    tree.child = new Node;
    tree.child->name = "controls";
    tree.child->parent = tree.child;
    for (std::uint32_t i = 0; i < 3; ++i) {
        tree.child->leaves.push_back(new Leaf);
        tree.child->leaves.back()->value = 100 + i;
    }
    Node other;
    other.parent = tree.child;
    other.name = CString(300, 'z');
    return Store([&](CArchive& ar) {
        ar << static_cast<const CObject*>(&tree) << static_cast<const CObject*>(&other);
        ar.WriteCount(0x10000);
        ar << CString("end");
    });
}

void ReadSample(CArchive& ar)
{
    // Null passes here and is turned down by the shape check further on. Anything else must be
    // claimed before a unique_ptr takes it, because damaged bytes may refer to an object that
    // already has an owner.
    auto claim = [&ar](CObject* p) {
        if (p && !ar.ClaimObject(p))
            throw CArchiveException(CArchiveException::badIndex);
    };
    Tree* tree = nullptr;
    ar >> tree;
    claim(tree);
    // Owned before the next read, so the tree is freed if that read throws.
    std::unique_ptr<Tree> t(tree);
    Node* other = nullptr;
    ar >> other;
    claim(other);
    std::unique_ptr<Node> o(other);
    // Altered bytes can still load as a different graph. Reporting that as an archive exception
    // lets callers treat it like any other refusal.
    if (!tree || !tree->child || tree->child->leaves.size() != 3 || !other || other->parent != tree->child)
        throw CArchiveException(CArchiveException::genericException);
    ar.ReadCount();
    CString end;
    ar >> end;
}

TEST(ArchiveRobustness, SampleRoundTrips)
{
    EXPECT_EQ(LoadCause(SampleArchive(), ReadSample), CArchiveException::none);
}

// The sample ends with the text "end", so even the prefix one byte short cuts a value. The cause
// must be endOfFile at each length: a cut must not be taken for a bad tag or class.
TEST(ArchiveRobustness, EveryTruncatedPrefixFails)
{
    Bytes full = SampleArchive();
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(LoadCause(prefix, ReadSample), CArchiveException::endOfFile);
    }
}

TEST(ArchiveRobustness, RandomAndMutatedBytesFailCleanly)
{
    Bytes full = SampleArchive();
    // A fixed seed repeats the same inputs on each run, so a failing round can be reproduced.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        // Even rounds damage a sound archive and so can get far into the object graph; odd rounds
        // use plain noise, which mostly tests the first tags.
        const Bytes bytes = round % 2 == 0 ? testsupport::Mutated(full, rng) : testsupport::RandomBytes(64, rng);
        // Either a clean load or an archive exception; never a crash, a leak or another exception.
        LoadCause(bytes, ReadSample);
    }
}

TEST(ArchiveFile, WritesAndReadsARealFile)
{
    testsupport::TempDir dir("afx_archive");
    const std::string path = dir.File("archive");
    {
        afx::CFile f;
        ASSERT_TRUE(f.Open(path, afx::CFile::modeCreate | afx::CFile::modeWrite));
        CArchive ar(&f, CArchive::store);
        ar << CString("hello") << std::uint32_t{42};
        // Closing the archive hands its buffered bytes to the file while the file is still open;
        // the block's end then releases the file before it is opened for reading.
        ar.Close();
    }
    {
        afx::CFile f;
        ASSERT_TRUE(f.Open(path, afx::CFile::modeRead));
        CArchive ar(&f, CArchive::load);
        CString s;
        std::uint32_t v;
        ar >> s >> v;
        EXPECT_EQ(s, "hello");
        EXPECT_EQ(v, 42u);
    }
    afx::CFile missing;
    // Starts with the cause none, so the value checked below must have been set by Open, which
    // reports the failure by returning false.
    afx::CFileException error(afx::CFileException::none, 0);
    EXPECT_FALSE(missing.Open("/nonexistent/dir/file", afx::CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, afx::CFileException::fileNotFound);
}

TEST(RuntimeClass, NamesBasesAndCreation)
{
    EXPECT_EQ(afx::CRuntimeClass::FromName("Node"), AFX_RUNTIME_CLASS(Node));
    EXPECT_EQ(afx::CRuntimeClass::FromName("Plain"), nullptr); // not creatable: not listed
    EXPECT_EQ(afx::CRuntimeClass::FromName("Nope"), nullptr);
    std::unique_ptr<CObject> made(AFX_RUNTIME_CLASS(Leaf)->CreateObject());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsKindOf(AFX_RUNTIME_CLASS(Leaf)));
    EXPECT_TRUE(made->IsKindOf(AFX_RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(made->IsKindOf(AFX_RUNTIME_CLASS(Node)));
    // Plain is declared without a way to create it, so asking for an object gives null instead of
    // an exception.
    EXPECT_EQ(AFX_RUNTIME_CLASS(Plain)->CreateObject(), nullptr);
    EXPECT_STREQ(made->GetRuntimeClass()->m_lpszClassName, "Leaf");
    EXPECT_EQ(made->GetRuntimeClass()->m_wSchema, 1);
    afx::CArchiveException e;
    EXPECT_TRUE(e.IsKindOf(AFX_RUNTIME_CLASS(afx::CException)));
}

TEST(ObList, SerializesCountAndReferences)
{
    Leaf a, b;
    afx::CObList list;
    list.AddTail(&a);
    list.AddTail(&b);
    // The same leaf is added twice to show that the list keeps references: the third entry is
    // written as the number 2, not as a second copy.
    list.AddTail(&a);
    Bytes bytes = Store([&](CArchive& ar) { list.Serialize(ar); });
    Bytes expected = Concat(
        {Word(3), {0xFF, 0xFF}, Word(1), Word(4), Text("Leaf"), Dword(0), Word(0x8001), Dword(0), Word(0x0002)});
    EXPECT_EQ(bytes, expected);
    CMemFile in(bytes);
    CArchive ar(&in, CArchive::load);
    afx::CObList back;
    back.Serialize(ar);
    ASSERT_EQ(back.GetCount(), 3);
    EXPECT_EQ(back.GetHead(), back.GetTail());
    // The list does not own its objects. Head and tail are one leaf, so only the head and the
    // middle entry are deleted.
    delete back.GetHead();
    delete back.GetAt(back.FindIndex(1));
}

} // namespace
