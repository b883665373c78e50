# Finds libraries as archives only, for a statically linked build (read as CMAKE_USER_MAKE_RULES_OVERRIDE).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
