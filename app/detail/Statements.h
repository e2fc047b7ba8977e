// Every SQL statement of the order-taking side, in one place: the texts the
// data modules give their query components.
#pragma once

namespace mtsql {

// ---- terminals
inline constexpr const char* QMicroTerminal =
    "select codmicroterminal, IP, Status, codpedido, codmesa, entrega, liberaentrega, somentealerta from "
    "microterminal";
inline constexpr const char* QInativaTerminais =
    "update microterminal set Status = 'Inativo' where status = 'Livre';";
// A terminal's row, added first for an address that has none: its key from
// the table's sequence, every mode flag false and the rest as the table's
// defaults make it. One round trip, known terminal or new.
inline constexpr const char* QVerificaTipoTerminal =
    "with achado as (select entrega, liberaentrega, somentealerta, usabalanca, modelobalanca, portabalanca "
    "from microterminal where IP = cast(:ip as varchar)), "
    "novo as (insert into microterminal (ip, entrega, liberaentrega, somentealerta) select cast(:ip as "
    "varchar), false, false, false where not exists (select 1 from achado) returning entrega, liberaentrega, "
    "somentealerta, usabalanca, modelobalanca, portabalanca) "
    "select * from achado union all select * from novo";
// A terminal's row as it is, for a link that is not to add one yet.
inline constexpr const char* QLeTipoTerminal = "select entrega, liberaentrega, somentealerta, usabalanca, "
                                               "modelobalanca, portabalanca from microterminal "
                                               "where IP = cast(:ip as varchar)";

// ---- tables and orders
inline constexpr const char* QMesa = "SELECT codmesa, nome, status,codpedido FROM mesa where nome = :nome";
// Taken first in a table's opening or repair: a second terminal keying the
// same table waits here, then finds the table as the first one left it.
inline constexpr const char* QTravaMesa =
    "select status, codpedido from mesa where codmesa = :codmesa for update";
// Taken first when an order's lines change: the line number, the line and
// the totals are worked out by one terminal at a time, whichever program
// holds the order next.
inline constexpr const char* QTravaPedido =
    "select codpedido from pedido where codpedido = :codpedido for update";
inline constexpr const char* CodPedidoMesa = "update mesa set codpedido=:codpedido where codmesa=:codmesa";
// The newest order still open that names a table: what an open table whose
// own order is missing (an opening cut short before it was one transaction)
// is pointed at again.
inline constexpr const char* QPedidoDaMesa =
    "select codpedido from pedido where codmesa = :codmesa and fechado is not true order by codpedido desc "
    "limit 1";
// A new order of a table (ten people, the date and time of the order; the
// rest as the order table's defaults make it: its number from the sequence,
// the opening time from the server, zeros and false), and the table pointed
// at it, opened too when :abre. Gives the order's number. One round trip
// while the table is locked.
inline constexpr const char* NovoPedidoMesa =
    "with novo as (insert into pedido (dataemisao, datasaida, horasaida, numpessoas, codmesa, codvendedor) "
    "values (cast(:dataemisao as date), cast(:datasaida as date), cast(:horasaida as char(5)), 10, "
    "cast(:codmesa as integer), cast(:codvendedor as integer)) returning codpedido), "
    "aponta as (update mesa set codpedido = (select codpedido from novo), status = case when "
    "cast(:abre as boolean) then 'ABERTA' else status end where codmesa = cast(:codmesa as integer)) "
    "select codpedido from novo";
inline constexpr const char* TabPedido =
    "SELECT codpedido, dataemisao, datasaida, horasaida, descontoacrescimoproduto, valortotalproduto, "
    "valoroutrasdespesas, valortotalnf, acrescimo, exportado, situacao, ccf, cooconferencia, fechado, "
    "codmesa, "
    "numpessoas, coocupom, cer, datahoraabertura, valortotalprod, valortotalcomissao, valortotalgeral, "
    "valortotalpago, tipo, codformapagamento, cancelado, troco, codvenda, acrescimopedido, descontopedido, "
    "codvendedor, alerta FROM pedido where codpedido =:codpedido";
// Totals of the valid lines. The surcharge of an order whose lines carry
// none is 0: any other fallback would be billed to the customer.
inline constexpr const char* AtualizaTotalPedido =
    "update pedido set valortotalproduto = q1.valortotal, acrescimo = q1.acrescimo, valortotalnf = "
    "q1.valortotal+q1.acrescimo from (select SUM(valortotal) as valortotal, "
    "COALESCE(sum(acrescimo),0) as acrescimo from produtopedido where codpedido =:codpedido and situacao "
    "='Válido') as q1 where codpedido=:codpedido";
inline constexpr const char* QVerMesa = "update pedido set ver = true where codpedido =:codpedido ";
inline constexpr const char* QDesverMesa = "update pedido set ver = false where ver = true";
inline constexpr const char* QAlertaMesa = "update pedido set alerta = true where codpedido =:codpedido ";
inline constexpr const char* QRemoveAlertaMesa =
    "update pedido set alerta = false where codpedido =:codpedido ";
inline constexpr const char* QSolicitaConta = "INSERT INTO solicitacaoconta( codmesa, codpedido, impressao) "
                                              "VALUES ( :codmesa, :codpedido, :impressao);";

// ---- products and order lines
// The product a code keyed at the item prompt names, read at each key (so a
// product another program added, changed or removed is seen at once):
// first by bar code, then by the alternate codes a, b and c (each when its
// setting is on), then by product code; a scale label (:etiqueta) names
// only a product code. Each step runs only when the ones before found
// nothing, and every one but the alternate codes goes through a key.
inline constexpr const char* QLocalizaProduto =
    "select p.codproduto, p.descricao, p.preco, p.unidademedida from produto p where p.codproduto = "
    "coalesce((select cb.codproduto from codigobarra cb join produto b on b.codproduto = cb.codproduto "
    "where not :etiqueta and cb.codigobarra = :codigo limit 1), "
    "(select min(codproduto) from produto where not :etiqueta and :alta and codalternativoa = :codigo), "
    "(select min(codproduto) from produto where not :etiqueta and :altb and codalternativob = :codigo), "
    "(select min(codproduto) from produto where not :etiqueta and :altc and codalternativoc = :codigo), "
    "(select codproduto from produto where codproduto = cast(:numero as bigint)))";
inline constexpr const char* QCarregaInformacoesProdutoPedido =
    "SELECT p.cst, p.aliquotaicms, ( SELECT A.codcfopsaida FROM aliquotaecf A WHERE A.CTI=P.CTI AND "
    "A.aliquota=P.aliquotaicms ) AS CODCFOPSAIDA, p.ncm, p.cest, p.cstpis, p.cstcofins, p.unidademedida, '*' "
    "as "
    "operador, p.cti, p.descricao FROM produto p where p.codproduto =:codproduto";
// The next line number of an order. Counting the lines (cancelled ones
// included) numbers them 1, 2, 3...; the highest number in use guards
// against a gap left by a line removed elsewhere, which would otherwise hand
// out a number that is already taken.
inline constexpr const char* QCodprodutoPedido =
    "select greatest(count(*), coalesce(max(codprodutopedido), 0))+1 as codprodutopedido from produtopedido "
    "where codpedido=:codpedido";
// A new line of an order, in one statement run under the order's lock:
// numbered as QCodprodutoPedido numbers it, stored with the table's
// defaults for what it does not name (its sequence number, the insertion
// time), and the order's totals made again as AtualizaTotalPedido makes
// them, the new line counted in (the update cannot see the row the same
// statement inserts). Gives the line's number and sequence number. One
// round trip while the lock is held, so terminals keying one table wait
// for each other briefly.
inline constexpr const char* IncluiProdutoPedido =
    "with linha as (insert into produtopedido (codproduto, codpedido, quantidade, valorunitario, valortotal, "
    "situacao, totalproduto, acrescimo, codvendedor, impressao, codprodutopedido) select "
    "cast(:codproduto as integer), cast(:codpedido as integer), cast(:quantidade as double precision), "
    "cast(:valorunitario as double precision), cast(:valortotal as double precision), 'Válido', "
    "cast(:totalproduto as double precision), cast(:acrescimo as double precision), "
    "cast(:codvendedor as integer), cast(:impressao as varchar(1)), "
    "greatest(count(*), coalesce(max(codprodutopedido), 0))+1 from produtopedido where codpedido = "
    "cast(:codpedido as integer) returning codprodutopedido, sequencia, valortotal, acrescimo, situacao), "
    "total as (update pedido set valortotalproduto = q1.valortotal, acrescimo = q1.acrescimo, valortotalnf = "
    "q1.valortotal+q1.acrescimo from (select SUM(valortotal) as valortotal, COALESCE(sum(acrescimo),0) as "
    "acrescimo from (select valortotal, acrescimo from produtopedido where codpedido = cast(:codpedido as "
    "integer) and situacao ='Válido' union all select valortotal, acrescimo from linha where situacao "
    "='Válido') as l) as q1 where codpedido = cast(:codpedido as integer)) "
    "select codprodutopedido, sequencia from linha";
inline constexpr const char* TabProdutoPedido =
    "SELECT codproduto, codpedido, quantidade, valorunitario, valortotal, desconto, acrescimo, "
    "codprodutopedido, "
    "situacao, codmesaorigem, datahorainsercao, impressao, observacoes, sequencia, sequenciaacrescimo, "
    "datateste, datafiltro, codvendedor, totalproduto, liberado FROM produtopedido where codproduto "
    "=:codproduto "
    "and codpedido =:codpedido and codprodutopedido =:codprodutopedido";
inline constexpr const char* QListaProdutoPedido =
    "SELECT pp.codproduto, pp.codpedido, p.descricao, pp.quantidade, pp.valorunitario, pp.valortotal, "
    "pp.situacao, pp.totalproduto, pp.codprodutopedido, pp.codvendedor, pp.sequencia, PP.LIBERADO FROM "
    "produtopedido pp inner join produto p on p.codproduto=pp.codproduto where pp.codpedido =:codpedido and "
    "pp.situacao = 'Válido' order by pp.codprodutopedido desc";
inline constexpr const char* QCancelaProdutoPedido =
    "update produtopedido set situacao = 'Cancelado' where codproduto =:codproduto and codpedido =:codpedido "
    "and codprodutopedido =:codprodutopedido";
inline constexpr const char* QLocalizaItemPedido =
    "select p.codpedido, pp.codproduto, pp.codprodutopedido, pp.sequencia, pp.quantidade, pp.valorunitario, "
    "pp.valortotal, pp.situacao, pp.liberado from mesa m inner join pedido p on p.codmesa = m.codmesa inner "
    "join "
    "produtopedido pp on pp.codpedido = p.codpedido where m.nome=:mesa and pp.codprodutopedido=:item and "
    "pp.situacao = 'Válido' and p.fechado is FALSE and m.status = 'ABERTA'";
inline constexpr const char* QGuiaComanda =
    "select e.razaosocial, e.telefone, m.nome, pp.quantidade, pp.valorunitario, pp.valortotal from emitente "
    "e, "
    "produtopedido pp inner join pedido p on p.codpedido=pp.codpedido inner join mesa m on m.codmesa = "
    "p.codmesa where sequencia =:sequencia";

// ---- attendants
inline constexpr const char* QVendedor =
    "select f.codfuncionario, v.codvendedor, f.nome, f.usuario, f.senha, f.administrador from funcionario f "
    "inner join vendedor v on v.codfuncionario=f.codfuncionario where f.usuario=:usuario";
inline constexpr const char* QLocalizaUsuarioVendedor =
    "select f.codfuncionario, v.codvendedor, f.usuario from funcionario f inner join vendedor v on "
    "v.codfuncionario=f.codfuncionario where v.codvendedor =:codvendedor";

// ---- deliveries and alerts
inline constexpr const char* QEntrega = "select codentrega, sequencia, horasaida, status, "
                                        "codfuncionarioentrega, liberada, ver, alerta, tipo from "
                                        "entrega where status ='Aberta' AND codentrega =:codentrega";
inline constexpr const char* QLocalizaEntregaBalcao =
    "SELECT * FROM ( select codentrega,SEQUENCIADIARIABALCAO from entrega where "
    "SEQUENCIADIARIABALCAO=:CODENTREGA AND TIPO='BALCAO' and status = 'Aberta' union all select "
    "codentrega,SEQUENCIADIARIAENTREGA from entrega where SEQUENCIADIARIAENTREGA=:CODENTREGA and "
    "tipo='ENTREGA' and status = 'Aberta' ) AS Q1 ORDER BY CODENTREGA DESC LIMIT 1";
inline constexpr const char* QAtualizaStatusEntrega =
    "update entrega set status = 'Encaminhado', "
    "horasaida=:horasaida,codfuncionarioentrega=:codfuncionarioentrega "
    "where codentrega=:codentrega and status = 'Aberta'";
inline constexpr const char* QLiberaEntrega =
    "update entrega set liberada = true where codentrega =:codentrega";
inline constexpr const char* QRecuperaEntrega =
    "update entrega set liberada = false where codentrega =:codentrega";
inline constexpr const char* QVerEntrega = "update entrega set ver = true where codentrega =:codentrega";
inline constexpr const char* QDesverEntrega = "update entrega set ver = false where ver = true";
inline constexpr const char* QAlertaEntrega =
    "update entrega set alerta = true where codentrega =:codentrega";
inline constexpr const char* QRemoveAlertaEntrega =
    "update entrega set alerta = false where codentrega =:codentrega";
inline constexpr const char* QTabAlertaSonoro =
    "SELECT codalertasonoro, texto, tocado FROM alertasonoro where codalertasonoro =0";

// ---- the session
// The server's own limit for a statement, set at each connect: a statement
// kept waiting by a lock held elsewhere ends with the server's error (the
// link stays usable) rather than with the program's command time-out.
// The limit goes in the text (a whole number of milliseconds, written at
// each connect): with a parameter the statement took two round trips.
inline constexpr const char* QTempoLimite = "select set_config('statement_timeout', '%dms', false)";

// ---- settings
inline constexpr const char* TabConfiguracao =
    "SELECT tipomesa, impressaoautomaticabalcao, cancelamentotablet, calculacomissao, comissaopedido, "
    "informavendedormesa, exibircodalternativoa, exibircodalternativob, exibircodalternativoc, "
    "sequenciaunificada, microterminalentregapedidovenda FROM CONFIGURACAO ";
inline constexpr const char* TabConfiguracao2 = "select codconfiguracao, naoimprimirprodutomicroterminal, "
                                                "mtimprimirprodutopedido, mtimpressoraproduto from "
                                                "configuracao2";

// ---- sales orders and couriers (the delivery-order data module)
inline constexpr const char* QEntregador = "SELECT codentregador, nome, usuario, senha FROM entregador";
inline constexpr const char* QPedidoVenda = "select codpedidovenda, codentregadorpedidovenda, "
                                            "datahorasaidaentrega, datahoraretornoentrega, entregue, "
                                            "status from pedidovenda where codpedidovenda =:codpedidovenda";
inline constexpr const char* QAtualizaSaidaEntrega =
    "update pedidovenda set codentregadorpedidovenda =:codentregadorpedidovenda, datahorasaidaentrega "
    "=:datahorasaidaentrega where codpedidovenda =:codpedidovenda";
inline constexpr const char* QAtualizaPedidoEntregue =
    "update pedidovenda set datahoraretornoentrega =:datahoraretornoentrega, entregue =true where "
    "codpedidovenda "
    "=:codpedidovenda";

} // namespace mtsql
