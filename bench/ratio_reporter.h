// Figures against memcpy. Every benchmark states the byte count it handles
// per iteration and, unless it is itself a baseline, the name of the memcpy
// benchmark of the same bytes and its goal as a fraction of that memcpy.
// After the usual console output, a table gives each benchmark's MB/s, the
// baseline's MB/s from the same run, the ratio and whether the goal is met.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

// Registers fn under name, timed by its iterations of bytes each.
void registerBaseline(const std::string& name, void (*fn)(benchmark::State&, const void*), const void* argument,
                      uint64_t bytes);
void registerMeasure(const std::string& name, void (*fn)(benchmark::State&, const void*), const void* argument,
                     uint64_t bytes, const std::string& baseline, double goal);

// Runs what the command line selects and prints the table; the main of every
// benchmark program.
int runWithRatios(int argc, char** argv);
