// An SMTP sink for the peers probe: takes any login and any recipient, reads each message to its
// end and keeps none of it. Prints the port it listens on (127.0.0.1, picked by the system).
const { SMTPServer } = require("smtp-server");

const sink = new SMTPServer({
  logger: false,
  authOptional: true,
  allowInsecureAuth: true,
  disabledCommands: ["STARTTLS"],
  disableReverseLookup: true, // loopback only: a DNS query per connection would time the resolver
  onAuth(auth, session, done) {
    done(null, { user: auth.username });
  },
  onData(stream, session, done) {
    stream.on("end", () => done());
    stream.resume();
  },
});

sink.on("error", (error) => console.error("sink:", error.message));
sink.listen(0, "127.0.0.1", () => {
  console.log(sink.server.address().port);
});
