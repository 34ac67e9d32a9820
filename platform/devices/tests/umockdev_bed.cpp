/*
 * Wraps a umockdev testbed so that it lives exactly as long as one C++ object, and turns GLib
 * errors and strings into std::string.
 */
#include "umockdev_bed.h"

#include <umockdev.h>

namespace qtl::devices::testing {

namespace {

// The header holds the testbed as void*, which spares its users the umockdev include.
UMockdevTestbed* Bed(void* bed) {
    return static_cast<UMockdevTestbed*>(bed);
}

}  // namespace

UmockdevBed::UmockdevBed() : bed_(umockdev_testbed_new()) {}

UmockdevBed::~UmockdevBed() {
    g_object_unref(Bed(bed_));
}

bool UmockdevBed::Active() {
    return umockdev_in_mock_environment();
}

bool UmockdevBed::AddRecord(const std::string& path) {
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_file(Bed(bed_), path.c_str(), &error)) {
        // The message is copied before g_clear_error frees it.
        error_ = error != nullptr ? error->message : "cannot load " + path;
        g_clear_error(&error);
        return false;
    }
    return true;
}

std::string UmockdevBed::Root() const {
    gchar* root = umockdev_testbed_get_root_dir(Bed(bed_));
    std::string text = root != nullptr ? root : "";
    // The caller owns the returned string, so it is freed after copying.
    g_free(root);
    return text;
}

}  // namespace qtl::devices::testing
