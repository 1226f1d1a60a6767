// The tarnwick executable. For now it starts and ends; the update run comes with its own work.
int main() {
  return 0;
}
