# The form of the fixed addresses; stops configuring with a clear message when a value differs.
# A host is a DNS name or an IPv4 literal; a port is 1 to 5 digits.
set(_tavrel_origin "^https?://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9][0-9]?[0-9]?[0-9]?[0-9]?)?")

function(tavrel_check_address variable suffix_regex form)
  if(NOT "${${variable}}" MATCHES "${_tavrel_origin}${suffix_regex}$")
    message(FATAL_ERROR
      "${variable} is \"${${variable}}\", which is not of the form ${form}.\n"
      "Example: -D${variable}=http://www.example.com${ARGN}")
  endif()
endfunction()
