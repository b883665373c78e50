# The Python module: the native part built with pybind11 over the pattern and
# the analysis, and the package around it, gathered in <build>/python so that
# PYTHONPATH=<build>/python imports it from the build folder, and installed
# where the interpreter looks for packages of the install prefix.
# Python3_EXECUTABLE chooses the interpreter it is built for.
find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Module)
set(PYBIND11_FINDPYTHON ON)
find_package(pybind11 2.6 CONFIG REQUIRED)

set(RINGTIDE_PYTHON_PACKAGE ${CMAKE_BINARY_DIR}/python/ringtide)
pybind11_add_module(ringtide_python MODULE python/RingtideModule.cpp)
target_link_libraries(ringtide_python PRIVATE ringtide_analysis ringtide_pattern)
set_target_properties(ringtide_python PROPERTIES OUTPUT_NAME _ringtide LIBRARY_OUTPUT_DIRECTORY ${RINGTIDE_PYTHON_PACKAGE})
# pybind11's own headers are not held to the program's warnings.
target_include_directories(ringtide_python SYSTEM PRIVATE ${pybind11_INCLUDE_DIRS} ${Python3_INCLUDE_DIRS})

set(python_files __init__.py __main__.py survey.py _ringtide.pyi py.typed)
set(staged)
foreach(file IN LISTS python_files)
  add_custom_command(OUTPUT ${RINGTIDE_PYTHON_PACKAGE}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/python/ringtide/${file} ${RINGTIDE_PYTHON_PACKAGE}/${file}
    DEPENDS ${CMAKE_SOURCE_DIR}/python/ringtide/${file} VERBATIM)
  list(APPEND staged ${RINGTIDE_PYTHON_PACKAGE}/${file})
endforeach()
add_custom_target(ringtide_python_package ALL DEPENDS ${staged})
add_dependencies(ringtide_python ringtide_python_package)

# Where the interpreter looks for the prefix's packages, relative to it:
# Debian's own places for /usr and /usr/local, the usual one elsewhere.
execute_process(COMMAND ${Python3_EXECUTABLE} -c [[
import os, sys, sysconfig
prefix = sys.argv[1]
schemes = sysconfig.get_scheme_names()
if prefix == "/usr" and "deb_system" in schemes:
    path = sysconfig.get_path("platlib", "deb_system")
elif prefix == "/usr/local" and "posix_local" in schemes:
    path = sysconfig.get_path("platlib", "posix_local", {"base": "/usr", "platbase": "/usr"})
else:
    path = sysconfig.get_path("platlib", "posix_prefix", {"base": prefix, "platbase": prefix})
print(os.path.relpath(path, prefix))
]] ${CMAKE_INSTALL_PREFIX} OUTPUT_VARIABLE python_dir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(RINGTIDE_PYTHON_DIR ${python_dir} CACHE PATH "Where the Python package is installed, relative to the prefix")
install(TARGETS ringtide_python LIBRARY DESTINATION ${RINGTIDE_PYTHON_DIR}/ringtide)
list(TRANSFORM python_files PREPEND ${CMAKE_SOURCE_DIR}/python/ringtide/)
install(FILES ${python_files} DESTINATION ${RINGTIDE_PYTHON_DIR}/ringtide)
