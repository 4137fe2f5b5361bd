/*
 * Owns one descriptor, with -1 meaning none: the destructor closes it, move assignment closes the
 * held one before taking the other's, and every move leaves the source at -1 through release, so
 * exactly one owner closes each descriptor.
 */
#include "platform/file/FileDescriptor.h"

#include <unistd.h>

namespace tovrin::platform {

FileDescriptor::~FileDescriptor()
{
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : descriptor_(other.release())
{ }

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() noexcept
{
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

} // namespace tovrin::platform
