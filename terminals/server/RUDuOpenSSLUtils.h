// Program-end clean-up of the wider OpenSSL binding.
#pragma once

namespace RUDuOpenSSLUtils {

// Whether the wider binding was put to use; false from the start, and
// nothing in the system sets it, so the clean-up normally does nothing.
bool OpenSSLLoaded();
void SetOpenSSLLoaded(bool Value);
// Runs at program end: with the flag set, lets go of the binding when it is
// loaded (DestroySSLInterface), then the flag is cleared.
void FreeOpenSSL();

} // namespace RUDuOpenSSLUtils
