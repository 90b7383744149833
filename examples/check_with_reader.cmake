# Reads a Sun Raster file that example_host saved with another program and
# compares what it gives with the picture the file was saved from.
#
#   cmake -DREADER=netpbm|pillow -DPROGRAM=rasttopnm|python3 -DRASTER=FILE.ras
#         -DREFERENCE=SOURCE.ppm -DOUTPUT=FILE.reader.ppm -P check_with_reader.cmake
#
# Both readers write binary PPM with the header "P6\nW H\n255\n", as
# example_host does, so the files compare byte for byte.
if(READER STREQUAL "netpbm")
  execute_process(COMMAND ${PROGRAM} ${RASTER} OUTPUT_FILE ${OUTPUT} ERROR_VARIABLE messages RESULT_VARIABLE status)
elseif(READER STREQUAL "pillow")
  execute_process(COMMAND ${PROGRAM} -c
    "import sys; from PIL import Image; Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2], 'PPM')"
    ${RASTER} ${OUTPUT} ERROR_VARIABLE messages RESULT_VARIABLE status)
else()
  message(FATAL_ERROR "READER is netpbm or pillow, not '${READER}'")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READER} cannot read ${RASTER} (${status}): ${messages}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${REFERENCE} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${READER} reads ${RASTER} as other pixels than ${REFERENCE}'s (its reading: ${OUTPUT})")
endif()
message(STATUS "${READER} reads ${RASTER} as ${REFERENCE}")
