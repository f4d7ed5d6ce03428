// The watcher of the host's live visual trees.
#pragma once

#include "common/com_ptr.h"
#include "platform/diagnostics.h"
#include "platform/xaml.h"

// A new Vigia holding its own reference to the diagnostics interface (one reference, the creator's).
// Raises std::bad_alloc when memory runs out.
Com<IVisualTreeServiceCallback2> novoVigia(IXamlDiagnostics* diagnostico);

// Whether one of the element's first twelve ancestors is of runtime class
// "Taskbar.TaskbarBackground" (the element itself is not tested). Raises on a failed host call.
bool sobFundoDaBarra(xaml::IDependencyObject* elemento);
