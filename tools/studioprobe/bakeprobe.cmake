# cmake -DTOOL=... -DBALSAM=... -DXVFB_RUN=... -DHDR=... -DKTX=... -DSTAMP=... -P bakeprobe.cmake
#
# Writes the studio image to HDR with TOOL, bakes it with BALSAM into KTX and has TOOL
# shrink that to the image's detail. Never
# fails: whatever goes wrong, KTX is then absent (the program falls back to
# prefiltering at run time) and STAMP is touched so the build does not retry until
# the tool changes. An unchanged image with its KTX in place is not baked again.

function(finish)
  file(TOUCH ${STAMP})
endfunction()

set(_shrink_factor 4)
get_filename_component(_ktx_dir ${KTX} DIRECTORY)
file(MAKE_DIRECTORY ${_ktx_dir})

# A sanitizer build's tool must not fail the bake over leaks in Qt's start-up.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND ${TOOL} ${HDR}.new RESULT_VARIABLE _result TIMEOUT 60)
if(NOT _result EQUAL 0 OR NOT EXISTS ${HDR}.new)
  message(STATUS "Studio light probe: the image could not be written; it will be prefiltered at run time")
  file(REMOVE ${HDR}.new ${KTX})
  finish()
  return()
endif()

# What the probe is baked from: the image and this recipe.
file(SHA256 ${HDR}.new _image_hash)
file(SHA256 ${CMAKE_CURRENT_LIST_FILE} _recipe_hash)
set(_hash "${_image_hash} ${_recipe_hash}")
set(_baked_from ${HDR}.baked-from)
if(EXISTS ${_baked_from} AND EXISTS ${KTX})
  file(READ ${_baked_from} _old_hash)
  file(SIZE ${KTX} _ktx_size)
  if(_hash STREQUAL _old_hash AND _ktx_size GREATER 0)
    file(REMOVE ${HDR}.new)
    finish()
    return()
  endif()
endif()
file(REMOVE ${_baked_from})
file(RENAME ${HDR}.new ${HDR})
file(REMOVE ${KTX})

if(NOT BALSAM)
  message(STATUS "Studio light probe: balsam not found; the probe will be prefiltered at run time")
  finish()
  return()
endif()

# balsam names its output after the input and may leave an empty file behind when
# it fails, so it writes into a folder of its own and only a good file is moved.
get_filename_component(_hdr_name ${HDR} NAME_WE)
set(_work ${_ktx_dir}/.studio-probe-bake)
set(_commands "")
if(DEFINED ENV{DISPLAY} AND NOT "$ENV{DISPLAY}" STREQUAL "")
  list(APPEND _commands "DIRECT")
endif()
if(XVFB_RUN)
  # Twice: two builds starting Xvfb at the same moment can pick the same display.
  list(APPEND _commands "XVFB" "XVFB")
endif()

set(_baked FALSE)
foreach(_how IN LISTS _commands)
  file(REMOVE_RECURSE ${_work})
  file(MAKE_DIRECTORY ${_work})
  if(_how STREQUAL "DIRECT")
    set(_run ${BALSAM})
  else()
    set(_run ${XVFB_RUN} -a ${BALSAM})
  endif()
  execute_process(
    COMMAND ${_run} --no-plugins -o ${_work} ${HDR}
    RESULT_VARIABLE _result
    OUTPUT_QUIET ERROR_QUIET
    TIMEOUT 300)
  set(_out ${_work}/${_hdr_name}.ktx)
  if(_result EQUAL 0 AND EXISTS ${_out})
    file(SIZE ${_out} _size)
    if(_size GREATER 0)
      # balsam bakes 512 texels per face, four times the detail of the 256 x 128
      # image; a probe that cannot be shrunk is kept as it is.
      execute_process(COMMAND ${TOOL} --shrink ${_shrink_factor} ${_out} ${_out}.small RESULT_VARIABLE _shrunk TIMEOUT 60)
      if(_shrunk EQUAL 0 AND EXISTS ${_out}.small)
        file(RENAME ${_out}.small ${KTX})
      else()
        message(STATUS "Studio light probe: it could not be shrunk; the full-size probe is used")
        file(RENAME ${_out} ${KTX})
      endif()
      set(_baked TRUE)
      break()
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${_work})

if(_baked)
  file(WRITE ${_baked_from} "${_hash}")
else()
  message(STATUS "Studio light probe: balsam could not bake it; it will be prefiltered at run time")
endif()
finish()
