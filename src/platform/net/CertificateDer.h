#pragma once

#include "platform/foundation/Value.h"
#include "platform/security/CryptoLibrary.h"

namespace platform::net {

// The certificate as DER bytes; empty when OpenSSL cannot write it.
Bytes derOfCertificate(const crypto::CryptoLibrary& ssl, X509* certificate);

}  // namespace platform::net
