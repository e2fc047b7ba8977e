// Form data of the data-access components beyond their own settings: the
// references between them (kept by component name), their events (kept by
// method name) and the classes a form creates them from.
#pragma once

class TFiler;
class TCustomDADataSet;
class TCustomDASQL;

// The dataset's references (Connection, Transaction and UpdateTransaction
// when assigned, MasterSource, UpdateObject) and events: its own
// (BeforeExecute, AfterExecute, BeforeUpdateExecute, AfterUpdateExecute,
// BeforeFetch, AfterFetch), the cached-update ones (OnUpdateError,
// OnUpdateRecord) and the platform dataset's.
void DefineDataSetLinks(TFiler& Filer, TCustomDADataSet& DataSet);
// The SQL component's Connection and Transaction (when assigned) and its
// BeforeExecute and AfterExecute events.
void DefineSQLLinks(TFiler& Filer, TCustomDASQL& SQL);

// Registers the universal components a form may create by class name:
// TUniConnection, TUniTransaction, TUniQuery, TUniSQL, TUniUpdateSQL,
// TUniDataSource and TUniMetaData. Runs once by itself when the universal layer is linked;
// calling it again changes nothing.
void RegisterUniComponents();
