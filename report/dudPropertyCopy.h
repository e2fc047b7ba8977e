// Copying a report object's stored properties straight onto another object
// of its class, as writing it to a template and reading that back would.
#pragma once

class TdudComponent;

// Copies Source's stored properties onto Dest (after removing Dest's
// children), marks Dest loaded and returns true; returns false, changing
// nothing, for what only the template text carries (a report, objects of
// different classes, nested collections, ancestor-only streaming).
bool dudCopyStoredProperties(TdudComponent* Dest, const TdudComponent* Source);
