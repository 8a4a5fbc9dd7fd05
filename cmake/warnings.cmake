# One INTERFACE target carries the warning flags; QUORVEL_WERROR turns them into
# errors (scripts/test sets it).
option(QUORVEL_WERROR "Treat warnings as errors" OFF)

add_library(quorvel_warnings INTERFACE)
# Shadowing and silent narrowing or sign changes are where offset and size
# arithmetic goes wrong quietly, so both are warned about everywhere.
if(MSVC)
  # 4242/4254/4365: narrowing and signed/unsigned conversions; 4456-4459: shadowing.
  target_compile_options(quorvel_warnings INTERFACE /W4 /w14242 /w14254 /w14365 /w14456 /w14457
    /w14458 /w14459 $<$<BOOL:${QUORVEL_WERROR}>:/WX>)
else()
  target_compile_options(quorvel_warnings INTERFACE -Wall -Wextra -Wshadow -Wconversion
    -Wsign-conversion $<$<BOOL:${QUORVEL_WERROR}>:-Werror>)
  # GCC 12 warns about designated initialisers that leave members at their
  # defaults, which is what they are for.
  target_compile_options(quorvel_warnings INTERFACE -Wno-missing-field-initializers)
endif()
