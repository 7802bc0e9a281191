#pragma once

#include <QtGlobal>

// Qt reports a start that reaches no display as a fatal message and then calls abort(): every
// platform plugin the environment points at (xcb for DISPLAY, wayland for WAYLAND_DISPLAY) has
// failed, and a start from a terminal or a service without a graphical session ends in what
// reads as a crash, with a core dump and advice to reinstall. While an instance exists (around
// the making of the application object), such a message ends the process with EXIT_FAILURE
// after one sentence on stderr and in the system log instead; the plugins' own warnings are
// held meanwhile, left out then, and written as usual once the instance goes. One instance at
// a time.
class NoDisplayExit final
{
    Q_DISABLE_COPY_MOVE(NoDisplayExit)

public:
    NoDisplayExit();
    ~NoDisplayExit();
};
