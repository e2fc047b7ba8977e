// The report engine's chief header: the component model, views, frames,
// bands and pages, the report object and its data sets, variables and
// styles.
#pragma once

#include "report/dudBands.h"
#include "report/dudComponents.h"
#include "report/dudDataSets.h"
#include "report/dudDialogPage.h"
#include "report/dudFrames.h"
#include "report/dudReport.h"
#include "report/dudRes.h"
#include "report/dudUtils.h"
#include "report/dudVariables.h"
#include "report/dudViews.h"
#include "report/dudXML.h"
#include "report/dudXMLSerializer.h"

// Registers the report classes for streaming by name, the picture format
// "PNG_OLD", the report's screen cursors and the process-wide objects.
// Called by the first report made; safe to call again.
void dudInitializeReportEngine();

// The report's own screen cursors: the hand that drags a page, the zoom
// and the format painter.
inline constexpr int dudCrHand = 150;
inline constexpr int dudCrZoom = 151;
inline constexpr int dudCrFormat = 152;
