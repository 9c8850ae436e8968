/*
 * Tests Array's checked access and the hash containers. An out-of-range Array access stops through
 * the fatal-error handler. Its message names the element type, the index and max_index, which is
 * count minus one. FatalCatcher replaces the handler with one that throws FatalError for as long
 * as the catcher exists, and fatalTextOf turns that throw back into the message text. Any test
 * that expects a stop must create a catcher first. The HashMap and HashSet tests cover bucket
 * growth, rehashing, map operations, deep copies, removal from a single chain and case-insensitive
 * keys.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "lib/array.h"
#include "lib/fatal.h"
#include "lib/hash_list.h"
#include "lib/string.h"
#include "lib/text.h"

namespace {

// Turns the fatal-error stop into an exception carrying its text, for the length of a test.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Installs the throwing handler on construction and puts the saved one back on destruction, so a
// failing test cannot leave the handler installed for later tests.
class FatalCatcher {
public:
    // Throwing from the handler unwinds the stop back into fatalTextOf, so the test keeps running.
    FatalCatcher() : previous_(setFatalHandler([](const std::u16string& text) {
        throw FatalError(utf16ToUtf8(text));
    })) {}
    ~FatalCatcher() { setFatalHandler(previous_); }

private:
    FatalHandler previous_;
};

// Returns the fatal text. If the action finishes normally it returns a marker string, so an
// expected stop that never happens shows up as a text mismatch.
template <typename F>
std::string fatalTextOf(F action) {
    try {
        action();
    } catch (const FatalError& e) {
        return e.what();
    }
    return "(no fatal stop)";
}

}  // namespace

// Outside the anonymous namespace so that the compiler's type name stays short.
struct ContainerTestShape {
    virtual ~ContainerTestShape() = default;
    virtual int sides() const = 0;
};
struct ContainerTestTriangle : ContainerTestShape {
    int sides() const override { return 3; }
};

// A negative index is reported as it was given. last() on an empty array reports index -1.
// insert's limit is count, not count minus one, so inserting at 4 into three elements reports
// max_index 3.
TEST(ArrayChecks, OutOfRangeStopsWithTypeAndLimits) {
    FatalCatcher catcher;
    Array<int> numbers{10, 20, 30};
    const Array<int>& constNumbers = numbers;
    Array<std::string> texts;
    texts.add("one");
    Array<String> strings;

    struct Case { std::function<void()> action; const char* text; };
    const Case cases[] = {
        {[&] { numbers[3]; }, "Vector<int>[3]\r\nmax_index = 2"},
        {[&] { numbers[-1]; }, "Vector<int>[-1]\r\nmax_index = 2"},
        {[&] { constNumbers[7]; }, "Vector<int>[7]\r\nmax_index = 2"},
        {[&] { numbers.removeAt(3); }, "Vector<int>[3]\r\nmax_index = 2"},
        {[&] { numbers.insert(4, 0); }, "Vector<int>[4]\r\nmax_index = 3"},  // insert may append at count
        {[&] { texts[1]; }, "Vector<std::string>[1]\r\nmax_index = 0"},
        {[&] { strings[0]; }, "Vector<String>[0]\r\nmax_index = -1"},
        {[&] { strings.last(); }, "Vector<String>[-1]\r\nmax_index = -1"},
    };
    for (const auto& c : cases) EXPECT_EQ(fatalTextOf(c.action), c.text);
    EXPECT_EQ(numbers.count(), 3);  // failed accesses changed nothing
}

// Worked case: the squares 0 to 9801 go in, -1 is appended at index 100 and -2 is put at the
// front. removeAt(1) then drops the old 0, which leaves 101 elements. 81 was at index 9, moved to
// 10 after the front insert, and is back at 9 after the removal.
TEST(ArrayChecks, ValidAccessAndEditing) {
    FatalCatcher catcher;
    Array<int> numbers;
    for (int i = 0; i < 100; ++i) numbers.add(i * i);
    ASSERT_EQ(numbers.count(), 100);
    EXPECT_EQ(numbers[0], 0);
    EXPECT_EQ(numbers[99], 9801);
    numbers.insert(100, -1);
    numbers.insert(0, -2);
    numbers.removeAt(1);
    EXPECT_EQ(numbers.count(), 101);
    EXPECT_EQ(numbers[0], -2);
    EXPECT_EQ(numbers[1], 1);
    EXPECT_EQ(numbers.last(), -1);
    EXPECT_EQ(numbers.indexOf(81), 9);
    EXPECT_EQ(numbers.indexOf(7), -1);

    // Owned polymorphic elements live and die with the array.
    Array<std::unique_ptr<ContainerTestShape>> shapes;
    shapes.add(std::make_unique<ContainerTestTriangle>());
    // Moving the array carries the owned element over, so the triangle is still reachable through
    // moved.
    Array<std::unique_ptr<ContainerTestShape>> moved = std::move(shapes);
    EXPECT_EQ(moved[0]->sides(), 3);
    // The message spells out the full element type, including the nested template.
    EXPECT_EQ(fatalTextOf([&] { moved[1]; }), "Vector<std::unique_ptr<ContainerTestShape>>[1]\r\nmax_index = 0");
}

TEST(HashList, GrowsPastFourEntriesPerBucket) {
    // The constructor argument sets the starting bucket count.
    HashMap<int, int> map(81);
    EXPECT_EQ(map.bucketCount(), 81);
    for (int i = 0; i < 324; ++i) map.add(i, i * 2);
    EXPECT_EQ(map.bucketCount(), 81);    // exactly four per bucket: no growth yet
    map.add(324, 648);
    EXPECT_EQ(map.bucketCount(), 813);   // 325 x 2.5 = 812.5, rounded up
    for (int i = 325; i < 3252; ++i) map.add(i, i * 2);
    EXPECT_EQ(map.bucketCount(), 813);
    map.add(3252, 6504);
    EXPECT_EQ(map.bucketCount(), 8133);  // 3253 x 2.5 = 8132.5, rounded up

    HashSet<int> tiny(1);
    const int expectedBuckets[] = {1, 1, 1, 1, 13, 13};  // the fifth entry: 5 x 2.5 = 12.5
    for (int i = 0; i < 6; ++i) {
        tiny.add(i);
        EXPECT_EQ(tiny.bucketCount(), expectedBuckets[i]) << i;
    }
}

// Starting from 3 buckets, 5,000 string keys force several rehashes. Every key must still be found
// with its own value. forEach must visit each entry exactly once: the sum 0 + 1 + ... + 4999 is
// 12,497,500.
TEST(HashList, RehashKeepsEveryEntry) {
    HashMap<std::string, int> map(3);
    for (int i = 0; i < 5000; ++i) EXPECT_TRUE(map.add("key" + std::to_string(i), i));
    EXPECT_EQ(map.count(), 5000);
    EXPECT_GT(map.bucketCount(), 1000);
    for (int i = 0; i < 5000; ++i) {
        const int* value = map.find("key" + std::to_string(i));
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ(*value, i);
    }
    EXPECT_EQ(map.find("key5000"), nullptr);
    int visited = 0;
    long long sum = 0;
    map.forEach([&](const std::string&, int value) { ++visited; sum += value; });
    EXPECT_EQ(visited, 5000);
    EXPECT_EQ(sum, 4999LL * 5000 / 2);
}

// set overwrites the value. operator[] creates a missing key with 0, so += 5 gives 5. remove
// reports false when the key is already gone.
TEST(HashList, MapOperations) {
    HashMap<std::string, int> map(7);
    EXPECT_TRUE(map.add("a", 1));
    EXPECT_FALSE(map.add("a", 2));  // add keeps the first value
    EXPECT_EQ(*map.find("a"), 1);
    map.set("a", 3);
    EXPECT_EQ(*map.find("a"), 3);
    map["b"] += 5;
    EXPECT_EQ(*map.find("b"), 5);
    EXPECT_EQ(map.count(), 2);
    EXPECT_TRUE(map.remove("a"));
    EXPECT_FALSE(map.remove("a"));
    EXPECT_FALSE(map.contains("a"));
    EXPECT_EQ(map.count(), 1);

    HashMap<std::string, int> copy = map;  // deep: changing one leaves the other
    copy.set("b", 9);
    copy.add("c", 1);
    EXPECT_EQ(*map.find("b"), 5);
    EXPECT_FALSE(map.contains("c"));
    map.clear();
    EXPECT_EQ(map.count(), 0);
    EXPECT_FALSE(map.contains("b"));
    EXPECT_EQ(copy.count(), 2);
}

TEST(HashList, RemovalInsideLongChains) {
    HashSet<int> set(1);  // a single chain until growth: removal must relink correctly
    // Four entries stay in the single bucket, because growth comes only with the fifth. That lets
    // the removals hit the middle, the head and the tail of one chain.
    for (int i = 0; i < 4; ++i) set.add(i);
    EXPECT_TRUE(set.remove(2));
    EXPECT_TRUE(set.remove(0));
    EXPECT_TRUE(set.remove(3));
    EXPECT_TRUE(set.contains(1));
    EXPECT_FALSE(set.contains(0) || set.contains(2) || set.contains(3));
    EXPECT_EQ(set.count(), 1);
}

// Insensitive folding covers ASCII, accented Latin letters and Cyrillic, but an accented letter
// never equals the plain one. The default is exact matching, and narrow strings fold as well.
TEST(HashList, CaseInsensitivePathSet) {
    HashSet<std::u16string> paths(81, KeyCase::Insensitive);
    EXPECT_TRUE(paths.add(u"C:\\Program Files\\\u00c9diteur\\App.EXE"));
    struct Case { const char16_t* path; bool found; };
    const Case cases[] = {
        {u"c:\\program files\\\u00e9diteur\\app.exe", true},  // ASCII and Latin-1 folding
        {u"C:\\PROGRAM FILES\\\u00c9DITEUR\\APP.EXE", true},
        {u"C:\\Program Files\\Editeur\\App.EXE", false},      // accents still count
        {u"C:\\Program Files\\\u00c9diteur\\App.EX", false},
    };
    for (const auto& c : cases) EXPECT_EQ(paths.contains(c.path), c.found) << utf16ToUtf8(c.path);
    EXPECT_FALSE(paths.add(u"C:\\PROGRAM FILES\\\u00e9DITEUR\\app.exe"));
    EXPECT_TRUE(paths.add(u"\u0416\u0401"));                  // Cyrillic capitals
    EXPECT_TRUE(paths.contains(u"\u0436\u0451"));

    HashSet<std::u16string> exact(81);
    exact.add(u"App.exe");
    EXPECT_FALSE(exact.contains(u"app.exe"));
    HashSet<std::string> narrow(81, KeyCase::Insensitive);
    narrow.add("Setup.LOG");
    EXPECT_TRUE(narrow.contains("setup.log"));
}
