// How the evaluator's files are compiled: each alone (the default of a
// build without CALDRA_LANGUAGE_UNITY), or all as one unit
// (language/CMakeLists.txt defines CALDRAKIT_LANGUAGE_ONE_UNIT then).
//
// What the files share is declared in the namespace language_detail, a
// small header for each file (language/detail/*.h), between
// LANGUAGE_DETAIL_BEGIN and LANGUAGE_DETAIL_END.  Compiled alone, these
// declarations have external linkage; in one unit they are internal to it,
// so that the compiler sees every use of them and inlines as it would in a
// single file.  ACROSS_FILES marks the few routines that one file defines
// and another calls at every step: in one unit they are always inlined,
// compiled alone they are ordinary calls.
#pragma once

#if CALDRAKIT_LANGUAGE_ONE_UNIT
#define LANGUAGE_DETAIL_BEGIN \
  namespace caldrakit::language_detail {   \
  namespace {
#define LANGUAGE_DETAIL_END \
  }                         \
  }
#define ACROSS_FILES [[gnu::always_inline]] inline
#else
#define LANGUAGE_DETAIL_BEGIN namespace caldrakit::language_detail {
#define LANGUAGE_DETAIL_END }
#define ACROSS_FILES
#endif
