/* Private: marks the functions a library exports. Everything else is
 * hidden (-fvisibility=hidden), and each library's version script names
 * exactly the exported symbols. */
#ifndef KTEXPORT_H
#define KTEXPORT_H

#define KT_EXPORT __attribute__((visibility("default")))

#endif
