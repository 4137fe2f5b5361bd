#pragma once

namespace tovrin::test {

// The configuration of a private session bus that can start no services: nothing answers for
// the Secret Service unless the test starts it, and no password prompt can appear.
inline constexpr const char* busConfigWithoutServices
    = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace tovrin::test
