// The JSON writer's texts and the strict reader's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "json_reader.h"
#include "json_writer.h"

namespace qtl::json {
namespace {

TEST(JsonTest, StringsAreEscapedAndAlwaysValidUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\path", "\"C:\\\\path\""},
        {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"bad\xff", "\"bad\xef\xbf\xbd\""},
    };
    for (const auto& [text, json] : cases) {
        EXPECT_EQ(JsonString(text), json);
    }
}

TEST(JsonTest, ObjectsNestInOrder) {
    JsonObject inner;
    inner.Text("a", "x").Null("b");
    JsonObject outer;
    outer.Number("n", -4294967296LL)
        .Bool("ok", true)
        .Object("inner", inner)
        .Array("list", {inner, JsonObject()});
    EXPECT_EQ(outer.Serialize(),
              "{\"n\":-4294967296,\"ok\":true,\"inner\":{\"a\":\"x\",\"b\":null},"
              "\"list\":[{\"a\":\"x\",\"b\":null},{}]}");
}

TEST(JsonTest, ReadsOneValueAndRefusesTheRest) {
    std::string error;
    const auto value =
        ReadJson(R"( {"a":[1,-2.5e1,true,null],"b":{"c":"caf\u00e9"},"a":7} )", &error);
    ASSERT_TRUE(value) << error;
    ASSERT_EQ(value->members.size(), 3u);  // a repeated name is kept as it stands
    const JsonValue& list = *value->Find("a");
    ASSERT_EQ(list.items.size(), 4u);
    EXPECT_EQ(list.items[1].number, -25.0);
    EXPECT_TRUE(list.items[2].boolean);
    EXPECT_TRUE(list.items[3].IsNull());
    EXPECT_EQ(value->Find("b")->Find("c")->text, "caf\xc3\xa9");

    for (const std::string bad :
         {"", "{} {}", "{\"a\":}", "[1,]", "\"open", "nul", "{\"a\" 1}", "\"\xff\"", "[01]"}) {
        error.clear();
        EXPECT_FALSE(ReadJson(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(JsonTest, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    EXPECT_TRUE(ReadJson(nested(kMaxJsonDepth)));
    std::string error;
    EXPECT_FALSE(ReadJson(nested(kMaxJsonDepth + 1), &error));
    EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
    // Hostile input a million levels deep, left open.
    EXPECT_FALSE(ReadJson(std::string(1'000'000, '[')));
}

TEST(JsonTest, NumbersWithAFractionReadBackTheSame) {
    JsonObject object;
    object.Decimal("a", 0.02).Decimal("b", 1.0).Decimal("c", -0.25).Decimal("d", std::nan(""));
    EXPECT_EQ(object.Serialize(), R"({"a":0.02,"b":1,"c":-0.25,"d":null})");
}

}  // namespace
}  // namespace qtl::json
