// The application's static configuration: identity, the one window, the
// page's security policy and the built-in interface.
#pragma once

#include "framework/app_config.h"

namespace quirel {

inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-eval' blob:; "
    "img-src 'self' data: blob: asset: asset://localhost; font-src 'self' data:; "
    "connect-src 'self' ipc: asset: asset://localhost; worker-src 'self' blob:; frame-src 'self' blob: quirel-preview:";

AppConfig build_app_configuration();

}  // namespace quirel
