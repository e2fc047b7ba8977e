// Every message text of the device facade, its transports and the scale
// drivers, in one place.
#pragma once

#include <string>

namespace devices_detail::texts {

// ---- facade
inline constexpr const char* kDonoDeviceClass = "Dono de TRUDuDeviceClass deve ser TRUDuDevice";
inline constexpr const char* kPortaComDispositivoAtivo =
    "Não é possível mudar a Porta com o Dispositivo Ativo";
inline constexpr const char* kTipoNaoCondiz = "Tipo de dispositivo informado não condiz com o valor da Porta";
inline constexpr const char* kPortaNaoDefinida = "Porta não definida";

// ---- serial transport ("%s": the port)
inline constexpr const char* kPortaNaoEncontrada = "Porta %s não encontrada";
inline constexpr const char* kFaixaBaud =
    "Valor deve estar na faixa de 50 a 4000000.\nNormalmente os equipamentos Seriais utilizam: 9600";
inline constexpr const char* kFaixaData =
    "Valor deve estar na faixa de 5 a 8.\nNormalmente os equipamentos Seriais utilizam: 7 ou 8";
inline constexpr const char* kErroEnviar = "Erro ao enviar dados para a porta: %s";

// ---- parallel port and file transport
inline constexpr const char* kPortaNaoAcessivel = "Porta %s não acessível";
inline constexpr const char* kErroGravando = "Erro gravando em: %s ";
inline constexpr const char* kUsoInvalidoThread = "Uso Inválido da TRUDuThreadEnviaLPT";

// ---- raw print queues
inline constexpr const char* kSemImpressoraPadrao = "Erro Nenhuma impressora Padrão foi detectada";
inline constexpr const char* kImpressoraNaoEncontrada = "Impressora não encontrada [%s]";
// A job the queue took but did not finish accepting; the reason follows.
inline constexpr const char* kTrabalhoRecusado = "Impressão recusada pela impressora [%s]: ";

// ---- scale
inline constexpr const char* kDonoBAL = "Essa Classe deve ser instanciada por TRUDuBAL";
inline constexpr const char* kModeloComBALAtivo = "Não é possível mudar o Modelo com RUDuBAL Ativo";
inline constexpr const char* kSemFuncionalidade1 = "Modelo ";
inline constexpr const char* kSemFuncionalidade2 = " não possui essa funcionalidade";
inline constexpr const char* kPrecoForaDaFaixa = "Preço por Kg deve estar na faixa de 0 a 9999,99";

} // namespace devices_detail::texts

namespace devices_detail {
// Text with the first "%s" replaced by Arg.
inline std::string Fmt(const char* Text, const std::string& Arg) {
    std::string s = Text;
    const auto p = s.find("%s");
    if (p != std::string::npos) s.replace(p, 2, Arg);
    return s;
}
} // namespace devices_detail
