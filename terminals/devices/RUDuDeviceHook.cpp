// The callback transport and raw print jobs.
#include "terminals/devices/RUDuDeviceHook.h"

#include "framework/Strings.h"
#include "platform/Threads.h"
#include "platform/spool/RawSpooler.h"
#include "terminals/components/RUDuUtil.Strings.h"
#include "terminals/devices/detail/DeviceTexts.h"

namespace texts = devices_detail::texts;

// ------------------------------------------------------------ TRUDuDeviceHook

void TRUDuDeviceHook::Conectar(const std::string& APorta, int ATimeOutMilissegundos) {
    TRUDuDeviceClass::Conectar(APorta, ATimeOutMilissegundos);
    // Runs after the base class has handled the port, and passes the owner's device settings as
    // text along with the port name.
    if (HookAtivar) HookAtivar(APorta, Owner().DeviceToString(false));
}

void TRUDuDeviceHook::Desconectar(bool IgnorarErros) {
    TRUDuDeviceClass::Desconectar(IgnorarErros);
    if (HookDesativar) HookDesativar(fpPorta);
}

void TRUDuDeviceHook::EnviaString(const std::string& AString) {
    if (!HookEnviaString) return;
    GravaLog("  TRUDuDeviceHook.EnviaString");
    HookEnviaString(AString);
}

std::string TRUDuDeviceHook::LeString(int ATimeOutMilissegundos, int NumBytes,
                                      const std::string& Terminador) {
    std::string result;
    if (!HookLeString) return result;
    // A negative time-out counts as zero. The deadline is tested after the callback, so even then
    // the callback is asked once.
    const uint64_t deadline =
        platform::TickCount64() + static_cast<uint64_t>(std::max(ATimeOutMilissegundos, 0));
    // With no count given, one byte is enough to finish. The same want is passed on every round,
    // not the remainder, and the result is not trimmed: two pieces of 6 for NumBytes 10 return 12
    // bytes.
    int want = std::max(NumBytes, 1);
    for (;;) {
        std::string piece;
        HookLeString(want, ATimeOutMilissegundos, piece);
        // The terminator is looked for at the end of the current piece, not in the joined result.
        if (!Terminador.empty() && piece.size() >= Terminador.size() &&
            piece.compare(piece.size() - Terminador.size(), Terminador.size(), Terminador) == 0) {
            piece.resize(piece.size() - Terminador.size());
            // Zero makes the size test below succeed whatever has arrived. With terminator ";" and
            // NumBytes 20, the piece "OK;" becomes "OK" and ends the read.
            want = 0;
        }
        result += piece;
        if (static_cast<int>(result.size()) >= want || platform::TickCount64() > deadline) break;
        // A callback with nothing to give would otherwise be asked in a
        // tight loop for the whole time-out.
        if (piece.empty()) platform::Sleep(1);
    }
    return result;
}

// ------------------------------------------------------------ TRUDuDeviceRaw

namespace {

// Changes ASCII letters only, independent of locale; accented letters keep their bytes and so must
// match exactly in queue names.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

} // namespace

int TRUDuDeviceRaw::GetLabelPrinterIndex(const std::string& APrinterName) {
    const auto queues = platform::SpoolQueues();
    const std::string u = Upper(APrinterName);
    // The first match wins if two names differ only in case. The index refers to the list fetched
    // here and may not fit one fetched later.
    for (size_t i = 0; i < queues.size(); ++i)
        if (Upper(queues[i]) == u) return static_cast<int>(i);
    return -1;
}

int TRUDuDeviceRaw::GetPrinterIndex() {
    GravaLog("GetPrinterIndex");
    std::string name = fpPorta;
    // The prefix goes first, so "RAW:*" and "*" both reach the default queue branch.
    if (Upper(name.substr(0, 4)) == "RAW:") name = name.substr(4);
    int index = -1;
    if (name == "*") {
        // Without a default queue, the first one in the list is used; an error is raised only when
        // there are no queues at all.
        index = platform::SpoolDefaultQueue();
        if (index < 0) {
            if (platform::SpoolQueues().empty()) DoException(Exception(RUDuStr(texts::kSemImpressoraPadrao)));
            index = 0;
        }
    } else {
        // A full match comes first, so a queue with exactly this name wins over a shared one that
        // merely ends in it.
        index = GetLabelPrinterIndex(name);
        if (index < 0) {
            // A queue shared by another computer, written "\\server\name".
            const auto queues = platform::SpoolQueues();
            for (size_t i = 0; i < queues.size() && index < 0; ++i) {
                const std::string& q = queues[i];
                if (q.rfind("\\\\", 0) != 0) continue;
                // The search starts at 2 to skip the leading pair of backslashes. In "\\srv\Caixa"
                // it finds position 5, and the text from 6 on, "Caixa", is compared.
                const auto slash = q.find('\\', 2);
                if (slash != std::string::npos && Upper(q.substr(slash + 1)) == Upper(name))
                    index = static_cast<int>(i);
            }
        }
        if (index < 0) DoException(Exception(devices_detail::Fmt(texts::kImpressoraNaoEncontrada, name)));
    }
    GravaLog("  " + std::to_string(index));
    return index;
}

std::string TRUDuDeviceRaw::GetNomeDocumento() {
    return Owner().NomeDocumento();
}

void TRUDuDeviceRaw::Conectar(const std::string& APorta, int ATimeOutMilissegundos) {
    TRUDuDeviceClass::Conectar(APorta, ATimeOutMilissegundos);
    // The index is discarded; the call is made for its exception, so that an unknown queue is
    // reported on connecting and not at the first job.
    GetPrinterIndex();
}

void TRUDuDeviceRaw::EnviaString(const std::string& AString) {
    GravaLog("  TRUDuDeviceRaw.EnviaStringWindows");
    // The queue is looked up again for every job, since the list may have changed since Conectar.
    const int index = GetPrinterIndex();
    const auto queues = platform::SpoolQueues();
    // This list is fetched separately from the one behind index, so the range is checked again. A
    // queue gone in between leaves an empty name and is reported as not found.
    const std::string name = index >= 0 && index < static_cast<int>(queues.size())
                                 ? queues[static_cast<size_t>(index)]
                                 : std::string();
    if (name.empty()) DoException(Exception(devices_detail::Fmt(texts::kImpressoraNaoEncontrada, fpPorta)));
    const platform::SpoolResult r = platform::SpoolRawJob(name, GetNomeDocumento(), AString);
    // The queue is in the list: a job it will not take is refused, not missing.
    if (!r.Error.empty())
        DoException(Exception(devices_detail::Fmt(texts::kTrabalhoRecusado, name) + r.Error));
}

void TRUDuDeviceRaw::AcharPortasRAW(TStrings& AStringList) {
    // Entries are appended, each in the "RAW:" form that GetPrinterIndex accepts.
    for (const auto& q : platform::SpoolQueues())
        AStringList.Add("RAW:" + q);
}
