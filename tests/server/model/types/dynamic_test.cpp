/*
 * Tests how polymorphic values are stored and loaded: a flag byte, the factory number of the
 * class, an object id, and a body the first time the id appears. Two small templates serve as
 * value classes, and a live Factories set lets WriteObject find the class number and ReadObject
 * create the object. Known ids sit in an object map, which the tests reset to start clean. The
 * later tests load bad references, each truncated prefix of a sample set, and random bytes, which
 * may fail with an archive exception but must not crash or leak.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/afx/archive.h"
#include "server/model/types/datatypes.h"
#include "server/model/types/dynamic.h"
#include "server/model/types/typefactories.h"
#include "tests/support/archivebytes.h"
#include "tests/support/casename.h"
#include "tests/support/mutations.h"

namespace {

using afx::CArchive;
using afx::CArchiveException;
using afx::CMemFile;
using Bytes = std::vector<std::uint8_t>;
using testsupport::Concat;
using testsupport::Dword;
using testsupport::Store;
using testsupport::Word;

// Stand-ins for the value classes: a name and a value of T; the modifiable one adds two limits.
template <class T>
class TestReadable : public Dynamic::CBase {
public:
    TestReadable() = default;
    // Reads in the order Store writes, name and then value; the two must change together.
    explicit TestReadable(CArchive& ar) : Dynamic::CBase(ar)
    {
        name.Serialize(ar);
        value.Serialize(ar);
    }
    void Store(CArchive& ar) const override
    {
        // Serialize both loads and stores, so it may change its object; the const Store therefore
        // works on copies.
        QBString n(name);
        T v(value);
        n.Serialize(ar);
        v.Serialize(ar);
    }
    QBString name;
    T value;
};

template <class T>
class TestModifiable : public TestReadable<T> {
public:
    TestModifiable() = default;
    // The base constructor has already read name and value, so the limits come next, maximum
    // before minimum as in Store.
    explicit TestModifiable(CArchive& ar) : TestReadable<T>(ar)
    {
        maximum.Serialize(ar);
        minimum.Serialize(ar);
    }
    void Store(CArchive& ar) const override
    {
        TestReadable<T>::Store(ar);
        T mx(maximum), mn(minimum);
        mx.Serialize(ar);
        mn.Serialize(ar);
    }
    T maximum, minimum;
};

using Factories = Dynamic::TypeFactories<TestReadable, TestModifiable>;

// A class nobody made a factory for.
class Stray : public Dynamic::CBase {};

// Builds the seven bytes in front of a body: flag 0 for an object, the factory number in two bytes
// and the id in four, low byte first.
Bytes Reference(std::uint16_t number, std::uint32_t id) { return Concat({{0x00}, Word(number), Dword(id)}); }

class DynamicObjects : public ::testing::Test {
protected:
    // Keeps ids met in an earlier test from being taken for objects that no longer exist.
    void SetUp() override { Dynamic::ResetObjectMap(); }
    // Registers the classes for the length of one test and withdraws them at its end.
    Factories factories;
};

// Uses no fixture, because no factory set may exist at the start. Readable classes take 1 to 15
// and modifiable ones 16 to 30 in the same order, so QBBoolean is 1 and 16, QBString 15 and 30;
// the QBBmTime pair follows as 31 and 32. The numbers are part of the stored form, so a changed
// order would make stored data load as other classes. The second round shows that numbering starts
// afresh once a set is destroyed.
TEST(TypeFactoryNumbers, FollowTheFixedOrderInEverySet)
{
    EXPECT_EQ(Dynamic::LastFactoryNumber(), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Factories f;
        EXPECT_EQ(Dynamic::LastFactoryNumber(), 32);
        struct Expect {
            std::uint16_t number;
            const std::type_info& type;
        };
        for (const Expect& e :
             {Expect{1, typeid(TestReadable<QBBoolean>)}, Expect{7, typeid(TestReadable<QBHandle>)},
              Expect{8, typeid(TestReadable<QBAddress>)}, Expect{12, typeid(TestReadable<QBLongFixed>)},
              Expect{14, typeid(TestReadable<QBTimer>)}, Expect{15, typeid(TestReadable<QBString>)},
              Expect{16, typeid(TestModifiable<QBBoolean>)}, Expect{27, typeid(TestModifiable<QBLongFixed>)},
              Expect{29, typeid(TestModifiable<QBTimer>)}, Expect{30, typeid(TestModifiable<QBString>)},
              Expect{31, typeid(TestReadable<QBBmTime>)}, Expect{32, typeid(TestModifiable<QBBmTime>)}}) {
            SCOPED_TRACE(e.number);
            Dynamic::CFactoryBase* byNumber = Dynamic::FindFactory(e.number);
            ASSERT_NE(byNumber, nullptr);
            EXPECT_EQ(byNumber, Dynamic::FindFactory(e.type.name()));
            EXPECT_STREQ(byNumber->GetName(), e.type.name());
            EXPECT_EQ(byNumber->GetNumber(), e.number);
        }
        // 13 and 28 are taken but cannot be looked up, which keeps the numbers after them in
        // place.
        EXPECT_EQ(Dynamic::FindFactory(std::uint16_t{13}), nullptr);
        EXPECT_EQ(Dynamic::FindFactory(std::uint16_t{28}), nullptr);
        EXPECT_EQ(f.obsolete13.GetNumber(), 13);
        EXPECT_EQ(f.obsolete28.GetNumber(), 28);
        EXPECT_STREQ(f.obsolete13.GetName(), "Obsolete");
        EXPECT_EQ(f.obsolete13.GetObjectSize(), 0u);
        EXPECT_EQ(f.readableInt.GetObjectSize(), sizeof(TestReadable<QBInt>));
    }
    EXPECT_EQ(Dynamic::LastFactoryNumber(), 0);
    EXPECT_EQ(Dynamic::FindFactory(std::uint16_t{1}), nullptr);
}

// The objects get ids 1 and 2 in the order they first appear. The null in between costs one byte
// and no id, -10 is stored as 0xFFF6, and the second reference to a repeats its number and id
// without a body.
TEST_F(DynamicObjects, ReferencesCarryNumberIdAndBodyOnce)
{
    TestReadable<QBInt> a;
    a.name = QBString("a");
    a.value.m_value = 5;
    TestModifiable<QBShort> b;
    b.name = QBString("b");
    b.value.m_value = 1;
    b.maximum.m_value = 10;
    b.minimum.m_value = -10;
    Bytes bytes = Store([&](CArchive& ar) {
        Dynamic::WriteObject(ar, &a);
        Dynamic::WriteObject(ar, nullptr);
        Dynamic::WriteObject(ar, &b);
        Dynamic::WriteObject(ar, &a);
    });
    Bytes expected = Concat({Reference(5, 1),
                             {0x01, 'a'},
                             Dword(5), // first reference: body
                             {0x01},   // none
                             Reference(18, 2),
                             {0x01, 'b'},
                             Word(1),
                             Word(10),
                             Word(0xFFF6),
                             Reference(5, 1)}); // again: no body
    EXPECT_EQ(bytes, expected);

    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    std::unique_ptr<Dynamic::CBase> first(Dynamic::ReadObject(ar));
    EXPECT_EQ(Dynamic::ReadObject(ar), nullptr);
    std::unique_ptr<Dynamic::CBase> second(Dynamic::ReadObject(ar));
    // This is the object that first already owns, so it is held as a plain pointer; a second
    // unique_ptr would delete it twice.
    Dynamic::CBase* again = Dynamic::ReadObject(ar);
    auto* ra = dynamic_cast<TestReadable<QBInt>*>(first.get());
    auto* mb = dynamic_cast<TestModifiable<QBShort>*>(second.get());
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(again, first.get());
    EXPECT_EQ(ra->name.m_value, "a");
    EXPECT_EQ(ra->value.m_value, 5);
    EXPECT_EQ(mb->maximum.m_value, 10);
    EXPECT_EQ(mb->minimum.m_value, -10);
}

// Ids follow the order of writing and do not stick to an object: b is 2 in the first archive and 1
// in the second.
TEST_F(DynamicObjects, IdsCountPerArchiveFromOne)
{
    TestReadable<QBChar> a, b;
    // Picks the id out of bytes 3 to 6 of each reference, low byte first.
    auto idsOf = [](const Bytes& bytes) {
        std::vector<std::uint32_t> ids;
        // Each reference here is 7 bytes of header plus the body (name length 0, one char): 9.
        for (std::size_t at = 0; at + 7 <= bytes.size(); at += 9)
            ids.push_back(static_cast<std::uint32_t>(bytes[at + 3] | bytes[at + 4] << 8 | bytes[at + 5] << 16 |
                                                     bytes[at + 6] << 24));
        return ids;
    };
    Bytes one = Store([&](CArchive& ar) {
        Dynamic::WriteObject(ar, &a);
        Dynamic::WriteObject(ar, &b);
    });
    Bytes two = Store([&](CArchive& ar) {
        Dynamic::WriteObject(ar, &b);
        Dynamic::WriteObject(ar, &a);
    });
    EXPECT_EQ(idsOf(one), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(idsOf(two), (std::vector<std::uint32_t>{1, 2})); // a new archive starts again at 1
}

// The writer counts ids from 1, but to the reader an id is just a key, so large and unordered ones
// are accepted. The last reference repeats 0xFFFFFFFF after another object and a null, and still
// has to return x.
TEST_F(DynamicObjects, ReaderTakesAnyIdAndAnyNonZeroFlagAsNone)
{
    Bytes bytes = Concat({Reference(2, 0xFFFFFFFF),
                          {0x00, 'x'},
                          Reference(2, 0x12345678),
                          {0x00, 'y'},
                          {0x7F},
                          Reference(2, 0xFFFFFFFF)});
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    std::unique_ptr<Dynamic::CBase> x(Dynamic::ReadObject(ar));
    std::unique_ptr<Dynamic::CBase> y(Dynamic::ReadObject(ar));
    EXPECT_EQ(Dynamic::ReadObject(ar), nullptr);
    EXPECT_EQ(Dynamic::ReadObject(ar), x.get());
    EXPECT_EQ(static_cast<TestReadable<QBChar>*>(y.get())->value.m_value, 'y');
}

struct BadReference {
    const char* name;
    Bytes bytes;
    // Tells a reference that is wrong in itself, genericException, from bytes that run out,
    // endOfFile.
    CArchiveException::Cause cause;
};

void PrintTo(const BadReference& c, std::ostream* os) { *os << c.name; }

class DynamicBadReferences : public DynamicObjects, public ::testing::WithParamInterface<BadReference> {};

// The loop has no count and ends through the exception. Objects read before the bad reference are
// held in owned and freed with it.
TEST_P(DynamicBadReferences, FailTheLoad)
{
    CMemFile file(GetParam().bytes);
    CArchive ar(&file, CArchive::load);
    std::vector<std::unique_ptr<Dynamic::CBase>> owned;
    try {
        for (;;)
            owned.push_back(Dynamic::ReadOwnedObject(ar));
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, GetParam().cause);
    }
}

// Number 0 lies below the first factory and 33 above the last, 32. An owned reference may be
// neither null nor a repeat, since two owners would delete one object twice. The endOfFile cases
// stop after four of the seven reference bytes, and after one of the three characters a name
// announces.
INSTANTIATE_TEST_SUITE_P(
    Cases, DynamicBadReferences,
    ::testing::Values(
        BadReference{"obsolete13", Concat({Reference(13, 1), {0x00}, Dword(0)}), CArchiveException::genericException},
        BadReference{"obsolete28", Concat({Reference(28, 1)}), CArchiveException::genericException},
        BadReference{"number0", Reference(0, 1), CArchiveException::genericException},
        BadReference{"number33", Reference(33, 1), CArchiveException::genericException},
        BadReference{"ownedNull", Bytes{0x01}, CArchiveException::genericException},
        BadReference{"ownedTwice", Concat({Reference(2, 9), {0x00, 'x'}, Reference(2, 9)}),
                     CArchiveException::genericException},
        BadReference{"endsInsideReference", Bytes{0x00, 0x02, 0x00, 0x01}, CArchiveException::endOfFile},
        BadReference{"endsInsideBody", Concat({Reference(5, 1), {0x03, 'a'}}), CArchiveException::endOfFile}),
    testsupport::CaseName());

// Id 4 first names an object of class 2. Accepting it again as class 5 would hand out an object of
// the wrong type, so the load must throw.
TEST_F(DynamicObjects, SameIdUnderAnotherClassFails)
{
    Bytes bytes = Concat({Reference(2, 4), {0x00, 'x'}, Reference(5, 4)});
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    std::unique_ptr<Dynamic::CBase> x(Dynamic::ReadObject(ar));
    EXPECT_THROW(Dynamic::ReadObject(ar), CArchiveException);
}

// No factory set is alive here, so a class can neither be numbered for writing nor created on
// reading. The fixture is not used for that reason, and the object map is reset by hand.
TEST(DynamicObjectsWithoutFactories, NothingCanBeReadOrWritten)
{
    Dynamic::ResetObjectMap();
    TestReadable<QBInt> a;
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    EXPECT_THROW(Dynamic::WriteObject(ar, &a), CArchiveException);
    ar.Close();
    EXPECT_TRUE(file.Data().empty());
    CMemFile in(Concat({Reference(5, 1), {0x00}, Dword(0)}));
    CArchive load(&in, CArchive::load);
    EXPECT_THROW(Dynamic::ReadObject(load), CArchiveException);
}

// Factories exist, but none for Stray. A flag byte written before the class lookup would leave a
// broken reference in the file, hence the check that it is empty after Close.
TEST_F(DynamicObjects, StoringAClassWithoutFactoryThrowsAndWritesNothing)
{
    Stray s;
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    try {
        Dynamic::WriteObject(ar, &s);
        FAIL();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::genericException);
    }
    ar.Close();
    EXPECT_TRUE(file.Data().empty());
}

// A stored set of values of every class: a count, then one owned reference per value.
Bytes SampleSet()
{
    std::vector<std::unique_ptr<Dynamic::CBase>> values;
    // Takes a bare new object, names it and passes its ownership to values.
    auto add = [&values](auto* v, const char* name) {
        v->name = QBString(name);
        values.emplace_back(v);
    };
    add(new TestReadable<QBBoolean>, "bool");
    add(new TestReadable<QBChar>, "char");
    add(new TestModifiable<QBShort>, "short");
    add(new TestModifiable<QBUnsignedShort>, "ushort");
    add(new TestReadable<QBInt>, "int");
    add(new TestModifiable<QBUnsignedInt>, "uint");
    add(new TestReadable<QBHandle>, "handle");
    add(new TestModifiable<QBAddress>, "address");
    add(new TestModifiable<QBFloat>, "float");
    add(new TestReadable<QBDouble>, "double");
    add(new TestModifiable<QBFixed>, "fixed");
    add(new TestModifiable<QBLongFixed>, "longfixed");
    add(new TestModifiable<QBTimer>, "timer");
    // 300 characters are more than a one-byte length can count, so this value needs a longer
    // length form than the others.
    add(new TestModifiable<QBString>, std::string(300, 's').c_str());
    add(new TestModifiable<QBBmTime>, "time");
    add(new TestReadable<QBBmTime>, "rtime");
    return Store([&](CArchive& ar) {
        ar << static_cast<std::uint16_t>(values.size());
        for (const auto& v : values)
            Dynamic::WriteObject(ar, v.get());
    });
}

// Loads a set as the value set does; returns the failure cause, or none.
CArchiveException::Cause LoadSet(const Bytes& bytes)
{
    // Ids start at 1 in every sample set, so without the reset those of the previous load could
    // match objects already deleted.
    Dynamic::ResetObjectMap();
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    // Owns what has been read so far, so a load that fails midway frees it on return.
    std::vector<std::unique_ptr<Dynamic::CBase>> values;
    try {
        std::uint16_t n;
        ar >> n;
        for (std::uint16_t i = 0; i < n; ++i)
            values.push_back(Dynamic::ReadOwnedObject(ar));
    } catch (const CArchiveException& e) {
        return e.m_cause;
    }
    return CArchiveException::none;
}

// Shows that the whole sample is good, without which the failures of its prefixes would prove
// little.
TEST_F(DynamicObjects, SampleSetLoads) { EXPECT_EQ(LoadSet(SampleSet()), CArchiveException::none); }

// Starts with no bytes at all, where even the two count bytes are missing. A cut set must neither
// load nor pass for a bad reference: the cause has to be endOfFile at each length.
TEST_F(DynamicObjects, EveryTruncatedPrefixFailsWithEndOfFile)
{
    Bytes full = SampleSet();
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(LoadSet(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n))),
                  CArchiveException::endOfFile);
    }
}

// Even rounds load a mutated sample and odd ones random bytes. The fixed seed makes a failing
// round come back on the next run. The cause is ignored, as changed bytes may still form a valid
// set.
TEST_F(DynamicObjects, RandomAndMutatedBytesFailCleanly)
{
    Bytes full = SampleSet();
    std::mt19937 rng(4242);
    for (int round = 0; round < 3000; ++round) {
        Bytes bytes = round % 2 == 0 ? testsupport::Mutated(full, rng) : testsupport::RandomBytes(80, rng);
        // Bytes 0 and 1 hold the count, so byte 2 is the flag of the first reference, and 0 there
        // means an object follows.
        if (round % 2 != 0 && bytes.size() > 3)
            bytes[2] = 0; // often a real reference after the count
        LoadSet(bytes);   // a load or an archive exception; ASan reports crashes and leaks
    }
}

} // namespace
