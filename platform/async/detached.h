#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>

// Starts work that nobody awaits. The task runs on by itself; whatever escapes it is
// handed to the escape handler together with the name given here, instead of being
// lost inside the coroutine. Tasks started this way must handle their own expected
// failures: an escape is a fault of the program.
void startDetached(QCoro::Task<> task, const char* what);

// What happens to an escape: by default its name and message are written to
// standard error. Tests install their own to see escapes; an empty function restores
// the default. Main thread only.
using DetachedEscapeHandler = std::function<void(const char* what, std::exception_ptr error)>;
void setDetachedEscapeHandler(DetachedEscapeHandler handler);
