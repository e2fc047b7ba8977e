// GSSAPI client contexts over the system's Kerberos library, and the
// process's account name from the password database.
#include "platform/Gssapi.h"

#include "platform/Exception.h"

#include <gssapi/gssapi.h>
#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

// The library's texts for a status of one kind (major or minor).
std::string StatusTexts(OM_uint32 Status, int Kind) {
    std::string text;
    // The library's cursor through the texts: each call moves it on, and it is back at 0 once the
    // last text has been given, which ends the loop.
    OM_uint32 context = 0;
    do {
        OM_uint32 minor = 0;
        gss_buffer_desc buffer{0, nullptr};
        if (gss_display_status(&minor, Status, Kind, GSS_C_NO_OID, &context, &buffer) != GSS_S_COMPLETE)
            break;
        if (!text.empty()) text += ", ";
        text.append(static_cast<const char*>(buffer.value), buffer.length);
        // The library allocated this text, so it is released on each pass, before the next one
        // starts with a fresh buffer.
        gss_release_buffer(&minor, &buffer);
    } while (context != 0);
    return text;
}

// Builds "What: major texts (minor texts)"; the bracketed part is left out when Minor is 0 or has
// no text.
[[noreturn]] void Raise(const std::string& What, OM_uint32 Major, OM_uint32 Minor) {
    std::string text = What + ": " + StatusTexts(Major, GSS_C_GSS_CODE);
    const std::string minor = Minor != 0 ? StatusTexts(Minor, GSS_C_MECH_CODE) : std::string();
    if (!minor.empty()) text += " (" + minor + ")";
    throw Exception(text);
}

} // namespace

GssClientContext::GssClientContext(const std::string& Service, const std::string& Host) {
    std::string target = Service + "@" + Host;
    // The buffer only points into target, which therefore has to live until the import returns;
    // the length leaves out the terminating null.
    gss_buffer_desc buffer{target.size(), target.data()};
    OM_uint32 minor = 0;
    gss_name_t name = GSS_C_NO_NAME;
    const OM_uint32 major = gss_import_name(&minor, &buffer, GSS_C_NT_HOSTBASED_SERVICE, &name);
    if (GSS_ERROR(major)) Raise("Cannot name the service " + target, major, minor);
    FName = name;
}

GssClientContext::~GssClientContext() {
    OM_uint32 minor = 0;
    if (FContext) {
        gss_ctx_id_t context = static_cast<gss_ctx_id_t>(FContext);
        gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
    }
    if (FName) {
        gss_name_t name = static_cast<gss_name_t>(FName);
        gss_release_name(&minor, &name);
    }
}

bool GssClientContext::Step(const std::vector<std::uint8_t>& In, std::vector<std::uint8_t>& Out) {
    // Out is emptied before In is read, so the two must not be the same vector. A call after the
    // context is established returns true with nothing to send.
    Out.clear();
    if (FEstablished) return true;
    gss_buffer_desc input{In.size(), const_cast<std::uint8_t*>(In.data())};
    gss_buffer_desc output{0, nullptr};
    gss_ctx_id_t context = static_cast<gss_ctx_id_t>(FContext);
    OM_uint32 minor = 0;
    const OM_uint32 major =
        gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, &context, static_cast<gss_name_t>(FName),
                             GSS_C_NO_OID, GSS_C_MUTUAL_FLAG, 0, GSS_C_NO_CHANNEL_BINDINGS,
                             In.empty() ? GSS_C_NO_BUFFER : &input, nullptr, &output, nullptr, nullptr);
    // Kept before the error check: the first call creates the context, later ones continue it, and
    // the destructor deletes whatever a failed call left here.
    FContext = context;
    if (output.length != 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(output.value);
        Out.assign(bytes, bytes + output.length);
    }
    // A status of its own for the release, so that minor still holds the reason Raise reports.
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &output);
    if (GSS_ERROR(major)) Raise("GSSAPI authentication failed", major, minor);
    // A major status that is neither an error nor complete means another token is needed from the
    // server, so the result is false. Out can hold a last token to send even when it is true.
    FEstablished = major == GSS_S_COMPLETE;
    return FEstablished;
}

std::string CurrentUserName() {
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    // Looks up the effective user, not the real one. The strings of the entry lie in the local
    // buffer, so the name is returned as a copy.
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found) return std::string();
    return found->pw_name ? found->pw_name : "";
}

} // namespace platform
