// The terminal component's own texts: exception messages and log fragments,
// kept together so they can be checked at a glance. Code page 1252 bytes are
// not used here: these texts are UTF-8 like every other message.
#pragma once

namespace terminal_detail::mtertexts {

inline constexpr const char* kNaoImplementado1 = "Metodo: ";
inline constexpr const char* kNaoImplementado2 = ", não implementada em: ";
inline constexpr const char* kDeveSerInstanciada = "Essa Classe deve ser instanciada por TRUDuMTer";
inline constexpr const char* kModeloNaoDefinidoStr = "Não Definido";

inline constexpr const char* kComponenteAtivo = "Não é possível modificar as propriedades com RUDuMTer Ativo";
inline constexpr const char* kComponenteInativo = "Componente RUDuMTer não está ATIVO";
inline constexpr const char* kSemBalanca = "Componente RUDuMTer, não foi associado a um Componente RUDuBAL";
inline constexpr const char* kModeloIndefinido = "Modelo ainda não foi definido";
inline constexpr const char* kConexaoJaExiste1 = "Conexão com: ";
inline constexpr const char* kConexaoJaExiste2 = " já existe";

} // namespace terminal_detail::mtertexts
