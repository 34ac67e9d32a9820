// A fresh private folder for one test's store, removed afterwards, and the
// helpers the store tests share.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qtl/history/record_reader.h"
#include "qtl/history/store.h"

namespace history {

// The times agree with each other: a start of 1 gives a finish of 1501 and 1500 elapsed. Tests set
// the start to tell records apart.
inline Record Sample(const std::string& printer, std::int64_t startedMs) {
    Record record;
    record.operation = "download";
    record.printer = printer;
    record.port = "COM1:";
    record.device = "/dev/ttyUSB0";
    record.startedMs = startedMs;
    record.finishedMs = startedMs + 1500;
    record.elapsedMs = 1500;
    return record;
}

// The records of `store` as parsed objects, newest first.
inline std::vector<nlohmann::ordered_json> Listed(const Store& store,
                                                  const std::string& user = {}) {
    std::vector<nlohmann::ordered_json> records;
    const Status listed = store.List(user, [&](const ListedRecord& record) {
        auto parsed = ReadRecord(record.json);
        EXPECT_TRUE(parsed) << record.json;
        // A record that cannot be parsed fails the test but is then left out, so the remaining
        // ones are still listed.
        if (parsed) {
            records.push_back(*parsed);
        }
        return true;
    });
    EXPECT_TRUE(listed) << listed.message();
    return records;
}

class StoreFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
        // It makes the folder with mode 0700, which the check of a private store's folder accepts.
        char name[] = "/tmp/qtl-history-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code form reports failure without throwing, and remove_all deletes symbolic
        // links without following them.
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
};

}  // namespace history
