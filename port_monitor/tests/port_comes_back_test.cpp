// End to end through the device handler: a printer whose device node
// vanished and came back is reached again by PrtRelease and PrtClaim on the
// same handle, without closing it.
#include <unistd.h>

#include "qtl/testing/prt_fixture.h"

namespace norvik::testing {
namespace {

constexpr const char16_t* kBack = u"Talvik Back";

class PortComesBack : public PrtFixture {
  protected:
    void TearDown() override {
        ::unlink(link_.c_str());
        PrtFixture::TearDown();
    }
    std::string link_;
};

TEST_F(PortComesBack, ReleaseAndClaimOnTheSameHandleOpenTheNodeAgain) {
    // The printer is reached through a link, as /dev/serial/by-id names a
    // USB-serial adapter that is plugged in again.
    link_ = folder_ + "/printer";
    ASSERT_EQ(::symlink(printer_.slave().c_str(), link_.c_str()), 0);
    AddPrinter(kBack, u"COM1:", link_);
    StartMonitor();
    PRTHANDLE handle = nullptr;
    ASSERT_EQ(PrtOpenW(&handle, kBack), 0u);
    ASSERT_EQ(PrtClaim(handle, 10000), 0u);

    printer_.Close();  // unplugged
    ASSERT_EQ(::unlink(link_.c_str()), 0);
    DWORD broken = 0;
    // Up to 20 real seconds for the read thread to find the node gone.
    for (int i = 0; i < 5000 && broken != PRT_COMMUNICATION_BROKEN; ++i) {
        broken = ReadOne(handle, 200).result;
    }
    ASSERT_EQ(broken, PRT_COMMUNICATION_BROKEN);
    ASSERT_EQ(PrtRelease(handle), 0u);
    EXPECT_EQ(PrtClaim(handle, 10000), ERROR_NOT_READY) << "the node is not back yet";

    PtyPrinter back;  // plugged in again
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(::symlink(back.slave().c_str(), link_.c_str()), 0);
    ASSERT_EQ(PrtClaim(handle, 10000), 0u);
    DWORD written = 0;
    ASSERT_EQ(PrtWrite(handle, "\x1b\x07L7", 4, &written), 0u);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(back.ReceiveText(4), "\x1b\x07L7");
    back.Send("\x1b\x07L");
    const Answer ack = ReadOne(handle, kAnswerWaitMs);
    EXPECT_EQ(ack.result, 0u);
    EXPECT_EQ(ack.type, PRT_BEL_L);
    EXPECT_EQ(PrtClose(&handle), 0u);
}

}  // namespace
}  // namespace norvik::testing
