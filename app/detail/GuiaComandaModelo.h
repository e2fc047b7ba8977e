// The order ticket's report template as the data module stores it: a 72 mm
// wide endless page with one stretched band per ticket-query row.
#pragma once

namespace app_detail {

// Reports units are pixels at 96 per inch; paper sizes are millimetres.
// The adapter "dudDBGuiaComanda" is the data module's, found by name.
inline constexpr const char* GuiaComandaModelo = R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>
<TdudReport Version="6.7.6" DotMatrixReport="False" PrintOptions.Printer="Padrão" PrintOptions.ShowDialog="False" ScriptLanguage="PascalScript" ScriptText.Text="begin&#13;&#10;&#13;&#10;end.">
  <Datasets>
    <item DataSet="dudDBGuiaComanda" DataSetName="GuiaComanda"/>
  </Datasets>
  <TdudDataPage Name="Data" Height="1000" Left="0" Top="0" Width="1000"/>
  <TdudReportPage Name="Page1" PaperWidth="72" PaperHeight="300" PaperSize="256" LeftMargin="0" RightMargin="0" TopMargin="0" BottomMargin="0" ColumnWidth="0" Frame.Typ="0" EndlessHeight="True">
    <TdudReportTitle Name="ReportTitle1" Frame.Typ="0" Height="0" Left="0" Top="18.89765" Width="272.12616"/>
    <TdudMasterData Name="mdCabecalho" Frame.Typ="0" Height="124.72442654" Left="0" Top="79.37013" Width="272.12616" Stretched="True" DataSet="dudDBGuiaComanda" DataSetName="GuiaComanda" RowCount="0">
      <TdudShapeView Name="Shape1" Align="baClient" Left="0" Top="0" Width="272.12616" Height="124.72442654" Frame.Typ="0"/>
      <TdudMemoView Name="PagamentosMesaemitente" Left="0" Top="0" Width="272.12598425" Height="18.89765" DataField="razaosocial" DataSet="dudDBGuiaComanda" DataSetName="GuiaComanda" Font.Charset="1" Font.Color="0" Font.Height="-15" Font.Name="Arial" Font.Style="1" Frame.Typ="0" ParentFont="False" HAlign="haCenter" Text="[GuiaComanda.&#34;razaosocial&#34;]"/>
      <TdudMemoView Name="PagamentosMesatelefoneemitente" Left="0" Top="18.8976378" Width="272.12598425" Height="18.89765" DataField="telefone" DataSet="dudDBGuiaComanda" DataSetName="GuiaComanda" Font.Charset="1" Font.Color="0" Font.Height="-15" Font.Name="Arial" Font.Style="1" Frame.Typ="0" ParentFont="False" HAlign="haCenter" Text="[GuiaComanda.&#34;telefone&#34;]"/>
      <TdudMemoView Name="Date" Left="0" Top="37.79527559" Width="272.12598425" Height="18.8976378" DataSet="dudDBGuiaComanda" DataSetName="GuiaComanda" Font.Charset="1" Font.Color="0" Font.Height="-12" Font.Name="Arial" Font.Style="1" Frame.Typ="0" ParentFont="False" HAlign="haCenter" Text="Data / Hora Impressão :[Date] [Time]"/>
      <TdudMemoView Name="PagamentosMesanome" Left="0" Top="57.79527559" Width="272.12598425" Height="22.67718" DataSet="dudDBGuiaComanda" DataSetName="GuiaComanda" Font.Charset="1" Font.Color="0" Font.Height="-19" Font.Name="Arial" Font.Style="1" Frame.Typ="0" ParentFont="False" HAlign="haCenter" Text="COMANDA [GuiaComanda.&#34;nome&#34;]"/>
      <TdudMemoView Name="Memo1" Left="3.77953" Top="81.03149606" Width="79.37013" Height="18.89765" DataSet="dudDBGuiaComanda" DataSetName="GuiaComanda" Font.Charset="1" Font.Color="0" Font.Height="-13" Font.Name="Arial" Font.Style="1" Frame.Typ="0" ParentFont="False" Text="PESO"/>
      <TdudMemoView Name="Memo2" Left="90.70872" Top="81.03154" Width="79.37013" Height="18.89765" DataSet="dudDBGuiaComanda" DataSetName="GuiaComanda" Font.Charset="1" Font.Color="0" Font.Height="-13" Font.Name="Arial" Font.Style="1" Frame.Typ="0" ParentFont="False" Text="PREÇO"/>
      <TdudMemoView Name="Memo3" Left="185.19697" Top="81.03154" Width="79.37013" Height="18.89765" DataSet="dudDBGuiaComanda" DataSetName="GuiaComanda" Font.Charset="1" Font.Color="0" Font.Height="-13" Font.Name="Arial" Font.Style="1" Frame.Typ="0" ParentFont="False" Text="TOTAL"/>
      <TdudMemoView Name="GuiaComandapeso" Left="3.77953" Top="100.16543" Width="79.37013" Height="18.89765" DataField="quantidade" DataSet="dudDBGuiaComanda" DataSetName="GuiaComanda" Frame.Typ="0" Text="[GuiaComanda.&#34;quantidade&#34;]"/>
      <TdudMemoView Name="GuiaComandapreco" Left="90.70872" Top="100.16543" Width="79.37013" Height="18.89765" DataField="valorunitario" DataSet="dudDBGuiaComanda" DataSetName="GuiaComanda" Frame.Typ="0" DisplayFormat.FormatStr="%2.2m" DisplayFormat.Kind="fkNumeric" Text="[GuiaComanda.&#34;valorunitario&#34;]"/>
      <TdudMemoView Name="GuiaComandatotal" Left="185.19697" Top="100.16543" Width="79.37013" Height="18.89765" DataField="valortotal" DataSet="dudDBGuiaComanda" DataSetName="GuiaComanda" Frame.Typ="0" DisplayFormat.FormatStr="%2.2m" DisplayFormat.Kind="fkNumeric" Text="[GuiaComanda.&#34;valortotal&#34;]"/>
    </TdudMasterData>
    <TdudPageFooter Name="PageFooter1" Frame.Typ="0" Height="43.84251969" Left="0" Top="264.5671" Width="272.12616">
      <TdudMemoView Name="Memo27" Left="12.47244705" Top="3.77953" Width="258.51968504" Height="15.11812" Font.Charset="1" Font.Color="0" Font.Height="-11" Font.Name="Arial" Font.Style="1" Frame.Typ="0" ParentFont="False" HAlign="haCenter" Text="Vorlane MicroTerminal"/>
      <TdudMemoView Name="Memo29" Left="11.33859" Top="27.45671" Width="7.55906" Height="11.33858268" Font.Charset="1" Font.Color="0" Font.Height="-7" Font.Name="Arial" Font.Style="1" Frame.Typ="0" ParentFont="False" VAlign="vaCenter" Text="."/>
    </TdudPageFooter>
  </TdudReportPage>
</TdudReport>
)";

} // namespace app_detail
