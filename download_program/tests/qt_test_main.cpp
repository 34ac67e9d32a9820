// Test programs of the dialog run on Qt's offscreen platform: no window
// appears and no display is needed.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QApplication>
#include <filesystem>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The operations the tests run are recorded in a history of their own,
    // removed at the end, never in the station's or the user's.
    char history[] = "/tmp/qtlloader-tests-history-XXXXXX";
    if (::mkdtemp(history) != nullptr) {
        ::setenv("QTL_HISTORY_DIR", history, 1);
        ::setenv("XDG_STATE_HOME", (std::string(history) + "/state").c_str(), 1);
    }
    struct RemoveAtEnd {
        std::string folder;
        ~RemoveAtEnd() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } removeAtEnd{history};
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
