# One INTERFACE target carries the warning flags; QUORVEL_WERROR turns them into
# errors (scripts/test sets it).
option(QUORVEL_WERROR "Treat warnings as errors" OFF)

add_library(quorvel_warnings INTERFACE)
if(MSVC)
  target_compile_options(quorvel_warnings INTERFACE /W4 $<$<BOOL:${QUORVEL_WERROR}>:/WX>)
else()
  target_compile_options(quorvel_warnings INTERFACE -Wall -Wextra $<$<BOOL:${QUORVEL_WERROR}>:-Werror>)
endif()
