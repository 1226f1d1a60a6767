/*
 * Maps each CoreId to its enumerator's spelling for logs; the switch lists every enumerator.
 */
#include "camlib/core_selection.h"

const char* CoreName(CoreId id) {
  switch (id) {
    case CoreId::Core_058: return "Core_058";
    case CoreId::Core_056: return "Core_056";
    case CoreId::Core_057: return "Core_057";
    case CoreId::Core_061: return "Core_061";
    case CoreId::Core_033: return "Core_033";
    case CoreId::Core_039: return "Core_039";
    case CoreId::Core_032: return "Core_032";
    case CoreId::Core_032F: return "Core_032F";
    case CoreId::Core_062: return "Core_062";
    case CoreId::Core_062C: return "Core_062C";
    case CoreId::Core_063: return "Core_063";
    case CoreId::Core_065: return "Core_065";
  }
  // Reached only for a value cast into CoreId outside its enumerators.
  return "?";
}
