# Text written into the JSON files that CMake generates (the manifest).
# Folder names, the compiler's path and the flags may hold any character a
# file name or a command line can, and the runner must read each one back as
# it was; so none is embedded without going through here.

# suite_json_string(<out> <text>)
# Sets <out> to <text> as a JSON string, quotes included: `\` and `"` are
# escaped, and so is every control character (tab, newline and carriage return
# by their short names, the others as \u00XX). CMake strings cannot hold NUL.
function(suite_json_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(hex_digits "0123456789abcdef")
  foreach(code RANGE 1 31)
    if(code EQUAL 9 OR code EQUAL 10 OR code EQUAL 13)
      continue()
    endif()
    string(ASCII ${code} control)
    math(EXPR high "${code} / 16")
    math(EXPR low "${code} % 16")
    string(SUBSTRING "${hex_digits}" ${high} 1 high)
    string(SUBSTRING "${hex_digits}" ${low} 1 low)
    string(REPLACE "${control}" "\\u00${high}${low}" text "${text}")
  endforeach()
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()
