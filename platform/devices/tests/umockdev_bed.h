// A umockdev test bed for one test: the devices of a record file stand in
// for /sys and /dev of this process (which runs under umockdev-wrapper).
#pragma once

#include <string>

namespace qtl::devices::testing {

class UmockdevBed {
  public:
    UmockdevBed();
    UmockdevBed(const UmockdevBed&) = delete;
    UmockdevBed& operator=(const UmockdevBed&) = delete;
    ~UmockdevBed();

    // Whether this process runs under umockdev-wrapper.
    static bool Active();

    // Adds the devices of a record file; false with Error().
    bool AddRecord(const std::string& path);
    // The folder that stands in for "/"; "/dev/x" is Root() + "/dev/x".
    std::string Root() const;
    const std::string& Error() const { return error_; }

  private:
    void* bed_ = nullptr;
    std::string error_;
};

}  // namespace qtl::devices::testing
