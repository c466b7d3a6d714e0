# Warnings on every target of ours. Applied per target so that third-party
# headers (Qt, GoogleTest, nlohmann) stay system includes and out of scope.
# OSTREL_WERROR makes them errors: developer builds, CI and the scripts turn
# it on; a user's or a packager's build (another compiler, another -O level)
# must not fail on a warning this code never saw.
option(OSTREL_WERROR "Treat warnings in our own code as errors" OFF)

function(ostrel_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
  if(OSTREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
