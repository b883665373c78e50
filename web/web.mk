# Builds the page's WebAssembly module from the program's own pattern and analysis sources with emscripten.
# Usage (from the source root): make -f web/web.mk OUT=build/web OBJ=build/web-obj

OUT ?= build/web
OBJ ?= build/web-obj
CXX := em++

# The program's sources the page runs: the pattern arithmetic, the analysis
# and its reports, and the exception base they raise. They go into an
# archive, from which the linker takes only what the binding calls on. Left
# out: the units that read files (an image from disk, an earlier run's JSON
# for comparisons), which the page does not call and whose standard library
# needs (floating-point from_chars) this emscripten's library lacks.
NOT_IN_PAGE := analysis/ImageMeasure.cpp analysis/JsonReader.cpp $(wildcard analysis/Comparison*.cpp)
LIBRARY_SOURCES := $(filter-out $(NOT_IN_PAGE),$(wildcard pattern/*.cpp analysis/*.cpp)) platform/SysUtils.cpp platform/posix/SystemPaths.cpp
LIBRARY_OBJECTS := $(LIBRARY_SOURCES:%.cpp=$(OBJ)/%.o)
BINDING_OBJECT := $(OBJ)/web/Binding.o
LIBRARY := $(OBJ)/libringtide-web.a

# Floating point exactly as written, as in the native build: the pattern's
# pixels are defined to the bit. Exceptions are caught: the analysis reports
# an image that is not the pattern by raising.
CXXFLAGS := -std=c++20 -O3 -I. -include web/StdCompat.h -Wall -Wextra -Wpedantic -Wshadow -Wconversion \
  -ffp-contract=off -fno-fast-math -fexceptions
# The page's own units stop on warnings; the program's are held to that by
# its native builds, and this clang may warn where g++ 12 does not.
$(BINDING_OBJECT): CXXFLAGS += -Werror
EXPORTED := malloc free RingtidePattern RingtidePatternRgba RingtideDescription RingtideAnalyze \
  RingtideReportJson RingtideReportText RingtideReportSvg RingtideReportError
comma := ,
EXPORTS := $(subst $(eval) ,$(comma),$(strip $(EXPORTED:%=_%)))
LDFLAGS := -O3 -fexceptions -sDISABLE_EXCEPTION_CATCHING=0 -sMODULARIZE=1 -sEXPORT_ES6=1 \
  -sEXPORT_NAME=createRingtide -sENVIRONMENT=web -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2147483648 \
  -sEXPORTED_FUNCTIONS=$(EXPORTS) -sEXPORTED_RUNTIME_METHODS=UTF8ToString

$(OUT)/ringtide-wasm.js: $(BINDING_OBJECT) $(LIBRARY) web/web.mk
	@mkdir -p $(dir $@)
	$(CXX) $(LDFLAGS) -o $@ $(BINDING_OBJECT) $(LIBRARY)

$(LIBRARY): $(LIBRARY_OBJECTS)
	@rm -f $@
	emar rcs $@ $^

$(OBJ)/%.o: %.cpp web/web.mk web/StdCompat.h
	@mkdir -p $(dir $@)
	$(CXX) $(CXXFLAGS) -MMD -MP -c -o $@ $<

-include $(LIBRARY_OBJECTS:.o=.d) $(BINDING_OBJECT:.o=.d)
