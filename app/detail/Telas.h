// Every screen of the terminal dialog, in one place: the option numbers each
// mode draws and the texts drawn on them. The numbers stay plain ints: they are
// what `Opcao`, `SetOpcao` and `AlteraStatusTerminal` take, and what the
// manager checks before it hands a weight to a dialog.
#pragma once

#include <string_view>

namespace mttela {

// Every mode starts on option 0, and Escape goes back to it.
inline constexpr int Inicial = 0;

// ---- table service (`T` is "Mesa" or "Comanda")
namespace mesa {
inline constexpr int Atendente = 0;  // "Atendente:"
inline constexpr int Mesa = 1;       // T ": "
inline constexpr int Item = 2;       // T ": " name " Item: "
inline constexpr int Confirma = 3;   // description / quantity and total
inline constexpr int Resumo = 6;     // "Resumo " T ":"
inline constexpr int Itens = 7;      // "Itens Da " T ":"
inline constexpr int ListaItens = 8; // "Aperte Enter Para" / "Ver os Itens", then one item a screen
inline constexpr int Conta = 9;      // "Imp Conta " T ":"
inline constexpr int Peso = 10;      // "Aguardando Peso"

// Codes typed at the attendant prompt, or at the table prompt when no
// attendant is asked for.
inline constexpr std::string_view CodigoResumo = "999";
inline constexpr std::string_view CodigoItens = "998";
inline constexpr std::string_view CodigoConta = "997";

inline constexpr const char* TextoAtendente = "Atendente:";
inline constexpr const char* TextoItem = " Item: ";
inline constexpr const char* TextoResumo = "Resumo ";
inline constexpr const char* TextoItens = "Itens Da ";
inline constexpr const char* TextoListaItens1 = "Aperte Enter Para";
inline constexpr const char* TextoListaItens2 = "Ver os Itens";
inline constexpr const char* TextoConta = "Imp Conta ";
inline constexpr const char* TextoPeso = "Aguardando Peso";
// Line 2 under TextoPeso when the scale's weight was refused.
inline constexpr const char* TextoPesoInvalido = "Peso Invalido";
// The largest weight taken from a terminal's scale, kg: ten tonnes is
// beyond any scale a waiter's terminal carries.
inline constexpr double PesoMaximo = 9999.999;
// Prefixes of the quantity and value on an item line.
inline constexpr const char* TextoQuantidade = "Q: ";
inline constexpr const char* TextoValor = " R$ ";
inline constexpr const char* TextoTotal = "R$ ";
} // namespace mesa

// ---- release and alert-only terminals
namespace libera {
inline constexpr int Pergunta = 0;   // the number (and its sign) to act on
inline constexpr int Recuperar = 1;  // "1 RECUPERAR 2 VOLTAR"
inline constexpr int ParaFechar = 2; // " / PARA FECHAR" (release terminals only)

inline constexpr const char* TextoAlertaPedido = "ALERTA PEDIDO : ";
inline constexpr const char* TextoLiberaPedido = "PEDIDO : ";
inline constexpr const char* TextoRecuperarVoltar = "1 RECUPERAR 2 VOLTAR";
inline constexpr const char* TextoParaFechar = " / PARA FECHAR";
} // namespace libera

// ---- delivery-dispatch terminals
namespace entrega {
inline constexpr int Entregador = 0; // "Entregador:"
inline constexpr int Entrega = 1;    // "Entrega: "

inline constexpr const char* TextoEntregador = "Entregador:";
inline constexpr const char* TextoEntrega = "Entrega: ";
} // namespace entrega

// ---- delivery-order hand-over terminals: option n draws Textos[n]
namespace pedidovenda {
inline constexpr int Pedido = 0;
inline constexpr int Entregador = 1;
inline constexpr int Senha = 2;
inline constexpr int SenhaIncorreta = 3;
inline constexpr int Vinculado = 4;
inline constexpr int NaoVinculado = 5;
inline constexpr int EntregadorNaoLocalizado = 6;
inline constexpr int PedidoNaoLocalizado = 7;
inline constexpr int JaEntregue = 8;
inline constexpr int SenhaEntrega = 9;
inline constexpr int Entregue = 10;
inline constexpr int NaoEntregue = 11;
inline constexpr int Cancelado = 12;

inline constexpr const char* const Textos[13][2] = {
    {"PEDIDO     : ", ""},
    {"ENTREGADOR : ", ""},
    {"SENHA      : ", ""},
    {"   SENHA INCORRETA  ", ""},
    {"ENTREGADOR VINCULADO", "     COM SUCESSO    "},
    {"  NAO FOI POSSIVEL  ", " VINCULAR ENTREGADOR"},
    {"     ENTREGADOR     ", "   NAO LOCALIZADO   "},
    {"       PEDIDO       ", "   NAO LOCALIZADO   "},
    {"       PEDIDO       ", "     JA ENTREGUE    "},
    {"SENHA      :        ", ""},
    {"   PEDIDO ENTREGUE  ", "     COM SUCESSO    "},
    {"  NAO FOI POSSIVEL  ", "  CONFIRMAR ENTREGA "},
    {"       PEDIDO       ", "      CANCELADO     "},
};
} // namespace pedidovenda

// ---- the error screen: a failure while handling a key
inline constexpr const char* FalhaLinha1 = "ERRO BANCO DE DADOS";
inline constexpr const char* FalhaLinha2 = "ENTER PARA VOLTAR";

} // namespace mttela
