# cmake -DINPUT=FILE -DOUTPUT=SOURCE -DHEADER=unit/header.h -DNAMESPACE=a::b -DNAME=name -P embed_text.cmake
#
# Writes a C++ source that defines NAMESPACE::NAME, a std::string_view declared in HEADER, as the
# text of FILE. The text goes in a raw string literal, so it must not hold the literal's end.
file(READ ${INPUT} text)
set(delimiter "text")
string(FIND "${text}" ")${delimiter}\"" end_inside)
if(NOT end_inside EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds )${delimiter}\", which would end the literal early")
endif()
file(WRITE ${OUTPUT}.partial
     "// Written at build time from ${INPUT}; do not edit.\n"
     "#include \"${HEADER}\"\n\n"
     "namespace ${NAMESPACE} {\n\n"
     "const std::string_view ${NAME} = R\"${delimiter}(${text})${delimiter}\";\n\n"
     "} // namespace ${NAMESPACE}\n")
file(RENAME ${OUTPUT}.partial ${OUTPUT})
