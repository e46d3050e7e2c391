#include "engine/storage/PropertyList.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using engine::parsePlist;
using engine::parsePlistReal;
using engine::PlistArray;
using engine::PlistDict;
using engine::PlistInteger;
using engine::PlistValue;
using engine::serializePlist;

// Supplies the declaration and the <plist> element, so a case needs to spell out just the part it
// is about.
std::string wrap(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body +
           "\n</plist>\n";
}

// For input that must parse. A refusal marks the test failed with the reason and the XML, and the
// caller goes on with an empty dictionary.
PlistDict parseOrFail(const std::string& xml) {
    std::string error;
    auto dict = parsePlist(xml, &error);
    EXPECT_TRUE(dict.has_value()) << error << "\n" << xml;
    return dict.value_or(PlistDict{});
}

TEST(PropertyList, WritesTheStandardHeader) {
    const std::string text = serializePlist({{"a", PlistValue(1)}});
    // rfind with position 0 can match at index 0 alone, so this asks whether the text starts with
    // the header.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                         "<plist version=\"1.0\">\n<dict>\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\t<key>a</key>\n\t<integer>1</integer>\n"), std::string::npos);
    // Both searches landing on the same index means that the first dict tag is the self-closing
    // one: an empty dictionary is not written as an open and close pair.
    EXPECT_EQ(serializePlist({}).find("<dict/>"), serializePlist({}).find("<dict"));
}

// The bytes of the saved files, pinned: a save that writes only the changed entries must give
// exactly what the whole-file writer gives, and that what it always gave.
TEST(PropertyList, EscapesAndNestingAreWrittenAsAlways) {
    const std::string prologue =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    PlistDict inner{{"x", PlistValue(PlistArray{PlistValue(1), PlistValue(PlistArray{})})},
                    {"y", PlistValue(PlistDict{})}};
    PlistDict dict{{"k<&>", PlistValue("a <b> & \"c\" \t\n\r\x01 \xc3\xa9")},
                   {"n", PlistValue(inner)}};
    EXPECT_EQ(serializePlist(dict),
              prologue +
                  "<dict>\n"
                  "\t<key>k&lt;&amp;&gt;</key>\n"
                  "\t<string>a &lt;b&gt; &amp; \"c\" \t\n&#13;&#1; \xc3\xa9</string>\n"
                  "\t<key>n</key>\n"
                  "\t<dict>\n"
                  "\t\t<key>x</key>\n"
                  "\t\t<array>\n"
                  "\t\t\t<integer>1</integer>\n"
                  "\t\t\t<array/>\n"
                  "\t\t</array>\n"
                  "\t\t<key>y</key>\n"
                  "\t\t<dict/>\n"
                  "\t</dict>\n"
                  "</dict>\n"
                  "</plist>\n");
    EXPECT_EQ(serializePlist({}), prologue + "<dict/>\n</plist>\n");
}

TEST(PropertyList, EveryTypeRoundTrips) {
    PlistDict nested{{"inner", PlistValue("deep")}, {"n", PlistValue(-7)}};
    // The first string holds what XML would spoil if written raw: markup characters, a carriage
    // return, which parsers turn into a newline, and the control character 1, which XML 1.0 does
    // not allow. Strings that are empty or all spaces must not be dropped or trimmed, and keys
    // need escaping as much as values do.
    PlistDict dict{
        {"string", PlistValue("a <b> & \"c\" \t\n\r\x01 \xc3\xa9")},
        {"empty", PlistValue("")},
        {"spaces", PlistValue("   ")},
        {"int", PlistValue(42)},
        {"neg", PlistValue(int64_t{std::numeric_limits<int64_t>::min()})},
        {"big", PlistValue(std::numeric_limits<uint64_t>::max())},
        {"real", PlistValue(0.1)},
        {"yes", PlistValue(true)},
        {"no", PlistValue(false)},
        {"array",
         PlistValue(PlistArray{PlistValue(1), PlistValue("two"), PlistValue(PlistArray{})})},
        {"dict", PlistValue(nested)},
        {"emptyDict", PlistValue(PlistDict{})},
        {"key with <&>", PlistValue(1.5)},
    };
    EXPECT_EQ(parseOrFail(serializePlist(dict)), dict);
}

TEST(PropertyList, RealsReadBackBitForBit) {
    // A fixed seed gives the same doubles on each run, so a failure can be repeated.
    std::mt19937_64 rng(12345);
    std::vector<double> values = {0.0,     -0.0,    0.1,      1.0 / 3.0,          1e300,
                                  -1e-300, DBL_MAX, DBL_MIN,  4.9e-324,           500.0,
                                  1500.9,  1e19,    2.0e-310, 123456789.123456789};
    for (int i = 0; i < 2000; ++i) {
        uint64_t bits = rng();
        double d;
        // Random bits, not random numbers, spread the samples over all exponents, including
        // subnormals. Patterns that are NaN or infinite are left out here.
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) values.push_back(d);
    }
    PlistDict dict;
    // The index serves as the key, which ties each result to its input even if two values are
    // equal.
    for (size_t i = 0; i < values.size(); ++i) dict.emplace(std::to_string(i), values[i]);
    PlistDict back = parseOrFail(serializePlist(dict));
    for (size_t i = 0; i < values.size(); ++i) {
        const double* r = back.at(std::to_string(i)).real();
        ASSERT_NE(r, nullptr);
        // Compares bytes because == would accept 0.0 for -0.0.
        EXPECT_EQ(std::memcmp(r, &values[i], sizeof(double)), 0) << values[i];
    }
}

TEST(PropertyList, NanAndInfinityRoundTrip) {
    const double inf = std::numeric_limits<double>::infinity();
    PlistDict back = parseOrFail(serializePlist(
        {{"nan", PlistValue(std::nan(""))}, {"inf", PlistValue(inf)}, {"-inf", PlistValue(-inf)}}));
    EXPECT_TRUE(std::isnan(*back.at("nan").real()));
    EXPECT_EQ(*back.at("inf").real(), inf);
    EXPECT_EQ(*back.at("-inf").real(), -inf);
}

TEST(PropertyList, FixedDigitsOption) {
    engine::PlistWriteOptions options;
    // Sixteen digits after the point, padded with zeros, in place of the short form. The parser's
    // table below reads this same text back as 500.
    options.realFixedDigits = 16;
    const std::string text = serializePlist({{"score", PlistValue(500.0)}}, options);
    EXPECT_NE(text.find("<real>500.0000000000000000</real>"), std::string::npos) << text;
}

// An empty value means that the text must be refused.
struct RealCase {
    const char* text;
    std::optional<double> value;
};

class PlistRealText : public ::testing::TestWithParam<RealCase> {};

TEST_P(PlistRealText, Parses) {
    const auto& c = GetParam();
    auto got = parsePlistReal(c.text);
    // Fatal, so that past this point either both sides hold a number or neither does, and the
    // dereferences below are valid.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (!got) return;
    if (std::isnan(*c.value)) {
        EXPECT_TRUE(std::isnan(*got)) << c.text;
    } else {
        EXPECT_EQ(*got, *c.value) << c.text;
    }
}

const double kInf = std::numeric_limits<double>::infinity();

// Numbers too large stop at the largest finite double, so 1e400 gives DBL_MAX and not infinity;
// numbers too small become 0. The zero with an enormous exponent must stay 0 and not be taken for
// an overflow. Outer whitespace is accepted, but trailing letters, a decimal comma, hexadecimal
// and a doubled sign make the whole text invalid.
INSTANTIATE_TEST_SUITE_P(
    Table, PlistRealText,
    ::testing::Values(RealCase{"500.0000000000000000", 500.0}, RealCase{"1500.9", 1500.9},
                      RealCase{"  42 \n", 42.0}, RealCase{"+3", 3.0}, RealCase{"-2.5", -2.5},
                      RealCase{"1e3", 1000.0}, RealCase{".5", 0.5}, RealCase{"5.", 5.0},
                      RealCase{"nan", std::nan("")}, RealCase{"NaN", std::nan("")},
                      RealCase{"inf", kInf}, RealCase{"-Infinity", -kInf},
                      RealCase{"1e400", DBL_MAX}, RealCase{"-1e400", -DBL_MAX},
                      RealCase{"1e-400", 0.0}, RealCase{"0.0000e999999999999", 0.0},
                      RealCase{"", std::nullopt}, RealCase{"   ", std::nullopt},
                      RealCase{"abc", std::nullopt}, RealCase{"12abc", std::nullopt},
                      RealCase{"1,5", std::nullopt}, RealCase{"0x10", std::nullopt},
                      RealCase{"++1", std::nullopt}, RealCase{"+-1", std::nullopt}));

// The expected value is a negative flag followed by a magnitude, so -17 is {true, 17}.
struct IntegerCase {
    const char* text;
    PlistInteger value;
};

class PlistIntegerText : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(PlistIntegerText, ParsesAndSaturates) {
    const auto& c = GetParam();
    PlistDict d = parseOrFail(
        wrap(std::string("<dict><key>k</key><integer>") + c.text + "</integer></dict>"));
    const PlistInteger* i = d.at("k").integer();
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(*i, c.value) << c.text;
}

// Too large clamps to UINT64_MAX, too small to a magnitude of 2^63, which is INT64_MIN. "-0" loses
// its sign, so zero has a single form and compares equal. Text that is not an integer gives 0 and
// does not fail the parse; "1.5" is such text, and is not cut down to 1.
INSTANTIATE_TEST_SUITE_P(
    Table, PlistIntegerText,
    ::testing::Values(IntegerCase{"0", {false, 0}}, IntegerCase{"-0", {false, 0}},
                      IntegerCase{"17", {false, 17}}, IntegerCase{" -17 ", {true, 17}},
                      IntegerCase{"0x1F", {false, 31}},
                      IntegerCase{"18446744073709551615", {false, UINT64_MAX}},
                      IntegerCase{"99999999999999999999999", {false, UINT64_MAX}},
                      IntegerCase{"-9223372036854775808", {true, uint64_t{1} << 63}},
                      IntegerCase{"-99999999999999999999999", {true, uint64_t{1} << 63}},
                      IntegerCase{"", {false, 0}}, IntegerCase{"garbage", {false, 0}},
                      IntegerCase{"1.5", {false, 0}}));

TEST(PlistInteger, Conversions) {
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((PlistInteger{false, UINT64_MAX}.toInt64()), INT64_MAX);
    EXPECT_EQ((PlistInteger{true, uint64_t{1} << 63}.toInt64()), INT64_MIN);
    // Out of range clamps and does not wrap: -5 as an unsigned number is 0, not 2^64 - 5.
    EXPECT_EQ((PlistInteger{true, 5}.toUInt64()), 0u);
    // Negating INT64_MIN as a signed number overflows, so the magnitude has to be worked out in
    // unsigned arithmetic.
    EXPECT_EQ(PlistInteger::fromSigned(INT64_MIN).magnitude, uint64_t{1} << 63);
    EXPECT_EQ(PlistInteger::fromSigned(-3).toDouble(), -3.0);
}

// Gathers habits of other writers in one document: Windows line ends, another DOCTYPE, comments,
// CDATA followed by ordinary text in one string, a self-closing string and spaces around a real.
TEST(PropertyList, AcceptsWhatOtherWritersProduce) {
    PlistDict d = parseOrFail(
        "<?xml version=\"1.0\"?>\r\n<!DOCTYPE plist SYSTEM \"x.dtd\">\r\n<plist version=\"1.0\">"
        "<!-- comment --><dict>\r\n<key>a</key>\r\n<string>one\r\ntwo</string>"
        "<key>cdata</key><string><![CDATA[<x>]]> &amp; tail</string>"
        "<key>self</key><string/><key>a</key><integer>2</integer>"
        "<key>r</key><real> 2.5 </real><key>bad</key><real>oops</real></dict></plist>");
    EXPECT_EQ(d.at("a"), PlistValue(2));  // the last of two equal keys wins
    EXPECT_EQ(d.at("cdata"), PlistValue("<x> & tail"));
    EXPECT_EQ(d.at("self"), PlistValue(""));
    EXPECT_EQ(d.at("r"), PlistValue(2.5));
    // A real that cannot be read becomes 0.0, so one bad number does not cost the rest of the
    // file.
    EXPECT_EQ(d.at("bad"), PlistValue(0.0));
    // The <plist> wrapper may be missing when the root is a dictionary.
    EXPECT_EQ(parseOrFail("<dict><key>bare</key><true/></dict>").at("bare"), PlistValue(true));
}

TEST(PropertyList, KeepsWhitespaceOnlyStrings) {
    // XML readers often discard text made of whitespace alone; in a string element it is the
    // value.
    EXPECT_EQ(parseOrFail(wrap("<dict><key>s</key><string>  </string></dict>")).at("s"),
              PlistValue("  "));
}

// The XML is a std::string because one case contains zero bytes, where a plain C string would end.
// The reason is a fragment that the error message must contain.
struct BadCase {
    const char* name;
    std::string xml;
    const char* reason;
};

class DamagedPlist : public ::testing::TestWithParam<BadCase> {};

TEST_P(DamagedPlist, IsRefusedWithAReason) {
    std::string error;
    EXPECT_FALSE(parsePlist(GetParam().xml, &error).has_value());
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// Puts that many arrays inside each other under key k, with all tags properly closed, so depth is
// the sole thing wrong with it.
std::string deeplyNested(int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "<array>";
        close += "</array>";
    }
    return wrap("<dict><key>k</key>" + open + close + "</dict>");
}

// The truncated case keeps 70 characters: 61 of header, then "<dict><ke", which ends inside a tag.
// Cases that are sound XML but break the plist rules get a message of their own, such as a key
// followed by another key, which leaves the first without a value.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedPlist,
    ::testing::Values(
        BadCase{"empty", "", "empty file"}, BadCase{"spaces", "  \n ", "empty file"},
        BadCase{"onlyComment", "<!-- x -->", "not well-formed"},
        BadCase{"truncated", wrap("<dict><key>a</key><real>1</real></dict>").substr(0, 70),
                "not well-formed"},
        BadCase{"garbage", std::string("\x89PNG\r\n\x1a\n\0\0\xff\xfe", 12), "not well-formed"},
        BadCase{"wrongRootArray", wrap("<array><integer>1</integer></array>"), "not a dictionary"},
        BadCase{"wrongRootHtml", "<html><body/></html>", "is not <plist>"},
        BadCase{"emptyPlist", "<plist version=\"1.0\"></plist>", "holds no value"},
        BadCase{"keyWithoutValue", wrap("<dict><key>a</key></dict>"), "has no value"},
        BadCase{"twoKeys", wrap("<dict><key>a</key><key>b</key><true/></dict>"), "has no value"},
        BadCase{"valueWithoutKey", wrap("<dict><true/></dict>"), "where a key belongs"},
        BadCase{"unknownElement", wrap("<dict><key>a</key><blob/></dict>"), "unsupported"},
        BadCase{"data", wrap("<dict><key>a</key><data>AAAA</data></dict>"), "unsupported"},
        BadCase{"tooDeep", deeplyNested(300), "nested deeper"}),
    [](const auto& info) { return std::string(info.param.name); });

// With 250 levels accepted and 300 refused above, the limit is pinned from both sides.
TEST(PropertyList, NestingUpToTheLimitIsFine) {
    PlistDict d = parseOrFail(deeplyNested(250));
    EXPECT_NE(d.at("k").array(), nullptr);
}

TEST(PlistValue, NumberOfEachType) {
    EXPECT_EQ(PlistValue(3).number(), 3.0);
    EXPECT_EQ(PlistValue(2.5).number(), 2.5);
    // A string counts as a number if its whole text reads as one. A bool does not count, although
    // the store's getInt turns <true/> into 1.
    EXPECT_EQ(PlistValue("12.5").number(), 12.5);
    EXPECT_EQ(PlistValue("x").number(), std::nullopt);
    EXPECT_EQ(PlistValue(true).number(), std::nullopt);
    EXPECT_EQ(PlistValue(PlistArray{}).number(), std::nullopt);
    // A value built from nothing is a string. The two lines after it check that narrower C++ types
    // land on the right kind: uint8_t, a character type, on integer, and float on real.
    EXPECT_EQ(PlistValue().type(), PlistValue::Type::String);
    EXPECT_EQ(PlistValue(uint8_t{3}).type(), PlistValue::Type::Integer);
    EXPECT_EQ(PlistValue(1.0f).type(), PlistValue::Type::Real);
}

}  // namespace
