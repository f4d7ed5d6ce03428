# Header-only libraries of the system, for the programs only (the DLL depends on nothing but
# the standard library and the platform). Each is seen through a folder of its own that links
# to its headers alone, so that the cross build never sees the rest of /usr/include.
function(ulo_cabecalhos alvo pasta pacote)
  if(NOT EXISTS /usr/include/${pasta})
    message(FATAL_ERROR "/usr/include/${pasta} is missing: install ${pacote} (bash scripts/instalar.sh)")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/terceiros/${alvo})
  file(MAKE_DIRECTORY ${dir})
  if(NOT EXISTS ${dir}/${pasta})
    file(CREATE_LINK /usr/include/${pasta} ${dir}/${pasta} SYMBOLIC)
  endif()
  add_library(${alvo} INTERFACE)
  target_include_directories(${alvo} SYSTEM INTERFACE ${dir})
endfunction()
