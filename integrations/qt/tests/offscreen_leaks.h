// offscreen_leaks.h - for the test programs that start a QGuiApplication
// on the offscreen platform, included once in each: Qt 5.15's offscreen
// platform never frees the screen it makes (a cycle of QScreen, its
// QPlatformScreen and their shared pointers, allocated in QtGui and the
// platform plugin), which LeakSanitizer in the sanitizer builds is told.
// The image plugin's own allocations (handlers, images, libvorn's
// contexts) go through none of these.
#pragma once

extern "C" __attribute__((used)) inline const char*
__lsan_default_suppressions() {
  return "leak:libqoffscreen.so\n"
         "leak:QScreen::QScreen\n"
         "leak:QPlatformScreen::QPlatformScreen\n"
         "leak:QWindowSystemInterface::handleScreenAdded\n"
         "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
         "leak:QObject::QObject\n";
}
