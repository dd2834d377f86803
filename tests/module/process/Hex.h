// Bytes written as the tests write them, and as hex text for the lines
// between a test and its game program.
#pragma once

#include <initializer_list>
#include <string>

std::string Bytes(std::initializer_list<int> values);
std::string ToHex(const std::string& bytes);
std::string FromHex(const std::string& hex);
