-- The demo's queries, fed to iodbctest one line each (lines that begin with "--" are left out).
-- Orders with their customers: a join over the foreign key, with dates, timestamps and decimals.
SELECT o.id, c.name, c.city, c.joined, o.placed, o.amount, o.note FROM orders o JOIN customers c ON c.id = o.customer_id ORDER BY o.id
-- The view: each customer's orders and their total (NULL for a customer without orders).
SELECT customer, city, orders, total FROM customer_totals ORDER BY customer
-- An aggregate over all orders.
SELECT count(*) AS orders, sum(amount) AS total, avg(amount) AS average, max(placed) AS latest FROM orders
-- An insert of texts beyond ASCII (iodbctest's narrow text goes whole in a UTF-8 locale), then the new row read back.
INSERT INTO orders (id, customer_id, placed, amount, note) VALUES (105, 4, '2024-04-01 12:30:00', 42.00, 'Jamón ibérico')
SELECT c.name, o.placed, o.amount, o.note FROM orders o JOIN customers c ON c.id = o.customer_id WHERE c.id = 4
