// Per-terminal command queue: the byte commands a protocol produces and the
// connection sends one after another.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a queued command's answer means (TRUDuMTerComando::Tag).
namespace mtcomando {
inline constexpr int32_t kTagResposta = 0; // an ordinary reply, or a key
inline constexpr int32_t kTagPeso = 1;     // the scale's weight
inline constexpr int32_t kTagOnLine = 2;   // the on-line check's answer
// The welcome, an ordinary reply awaited: unlike what the application
// sends, it goes out before the link has spoken.
inline constexpr int32_t kTagBoasVindas = 3;
} // namespace mtcomando

// One queued command. `TimeOut` decides what the queue does after sending it:
// 0 goes straight on, a positive value waits up to that many ms for the
// terminal's answer, a negative value pauses for its absolute value.
// `Tag` marks what the answer means (mtcomando::kTag...). Once it went out,
// what the link awaits is its policy's to keep.
class TRUDuMTerComando {
public:
    TRUDuMTerComando(std::string aComando, int32_t aTimeOut)
        : FComando(std::move(aComando)), FTimeOut(aTimeOut) {}

    const std::string& Comando() const { return FComando; }
    int32_t TimeOut() const { return FTimeOut; }
    void SetTimeOut(int32_t v) { FTimeOut = v; }
    int32_t Tag() const { return FTag; }
    void SetTag(int32_t v) { FTag = v; }

private:
    std::string FComando;
    int32_t FTimeOut = 0;
    int32_t FTag = 0;
};

// Owning list of commands; removing an item frees it. Index errors raise
// EArgumentException. Used on the main thread only.
class TRUDuMTerComandos {
public:
    // Appends a command and returns its index.
    int New(std::string AComando, int32_t ATimeOut);
    int Add(std::unique_ptr<TRUDuMTerComando> AItem);
    void Insert(int Index, std::unique_ptr<TRUDuMTerComando> AItem);
    TRUDuMTerComando* GetObject(int Index) const;
    void SetObject(int Index, std::unique_ptr<TRUDuMTerComando> AItem);
    void Delete(int Index);
    void Clear() { FItems.clear(); }

    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }
    TRUDuMTerComando* operator[](int Index) const { return GetObject(Index); }
    TRUDuMTerComando* Last() const { return Empty() ? nullptr : FItems.back().get(); }

private:
    void CheckIndex(int Index, int Limit) const;
    std::vector<std::unique_ptr<TRUDuMTerComando>> FItems;
};
