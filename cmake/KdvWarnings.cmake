# JUCE's recommended warning set for GCC (juce::juce_recommended_warning_flags), applied
# to our own sources only: JUCE's module sources keep their own flags.
set(KDV_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wstrict-aliasing -Wuninitialized
    -Wunused-parameter -Wsign-compare -Wsign-conversion -Wunreachable-code
    -Wcast-align -Wno-implicit-fallthrough -Wno-maybe-uninitialized
    -Wno-ignored-qualifiers -Wswitch-enum
    -Wredundant-decls -Wno-strict-overflow -Wshadow
    -Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant)

# Adds the warning set to the given source files of a target that also compiles JUCE modules.
function(kdv_warn_sources)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${KDV_WARNING_FLAGS}")
endfunction()

# Adds the warning set to a whole target that holds only our own code (tests, tools).
function(kdv_warn_target target)
    target_compile_options(${target} PRIVATE ${KDV_WARNING_FLAGS})
endfunction()
